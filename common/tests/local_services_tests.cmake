# Tests of the local data files, settings, folders, machine information,
# display and system utilities.
vane_add_test(common_local_data_test SOURCES local_data_test.cpp
    LIBS vane::common PREP local_data_prep.py)
set_property(TEST common_local_data_test APPEND PROPERTY ENVIRONMENT VANE_LOCAL_DATA_KEY_HEX=${VANE_LOCAL_DATA_KEY_HEX})
add_executable(common_sys_probe sys_probe.cpp)
target_link_libraries(common_sys_probe PRIVATE vane::common)
target_link_options(common_sys_probe PRIVATE -municode)
vane_add_test(common_system_utils_test SOURCES system_utils_test.cpp
    LIBS vane::common PREP system_utils_prep.py)
add_dependencies(common_system_utils_test common_sys_probe)
vane_add_test(common_path_manager_test SOURCES path_manager_test.cpp
    LIBS vane::common PREP path_manager_prep.py)
vane_add_test(common_machine_info_test SOURCES machine_info_test.cpp
    LIBS vane::common PREP machine_info_prep.py)
vane_add_test(common_display_utils_test SOURCES display_utils_test.cpp
    LIBS vane::common user32 gdi32 SCREEN)
