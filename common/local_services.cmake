# Local data files, settings, folders, machine information, display and system
# utilities of vane_common.

# The key of the local data files: 14 printable ASCII characters followed by two
# zero bytes. Every program of the system must be built with the same value, or
# it cannot read the others' files.
set(VANE_LOCAL_DATA_KEY "VaneLocalData1" CACHE STRING "Key text of the encrypted local data files (14 ASCII characters)")
string(LENGTH "${VANE_LOCAL_DATA_KEY}" key_length)
if(NOT key_length EQUAL 14 OR NOT VANE_LOCAL_DATA_KEY MATCHES "^[ -~]+$")
    message(FATAL_ERROR "VANE_LOCAL_DATA_KEY must be 14 printable ASCII characters")
endif()
string(HEX "${VANE_LOCAL_DATA_KEY}" key_hex)
set(VANE_LOCAL_DATA_KEY_HEX "${key_hex}0000")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " VANE_LOCAL_DATA_KEY_BYTES "${VANE_LOCAL_DATA_KEY_HEX}")
configure_file(local_data_key.h.in ${PROJECT_BINARY_DIR}/common/local_data_key.h @ONLY)

target_sources(vane_common PRIVATE
    aes.cpp aes.h
    local_data.cpp local_data.h
    config_ini.cpp config_ini.h)
target_link_libraries(vane_common PUBLIC dep::cjson)
target_sources(vane_common PRIVATE
    system_utils.cpp system_utils.h
    ini_helper.cpp ini_helper.h
    abstract_timer.cpp abstract_timer.h
    path_manager.cpp path_manager.h
    machine_info.cpp machine_info.h
    display_utils.cpp display_utils.h)
target_link_libraries(vane_common PRIVATE advapi32 shell32 iphlpapi gdi32 user32 propsys)
