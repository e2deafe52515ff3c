# Version resources for the shipped programs.
#
#   vane_add_version_resource(target [VERSION a.b.c.d])
#
# Writes a version resource into the program or library `target`: its file
# and product version are the project's version (project() in the top
# CMakeLists.txt), or VERSION for a test module that needs another one; its
# names are the target's output name.
set(VANE_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(vane_add_version_resource target)
    cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
    set(version ${ARG_VERSION})
    if(NOT version)
        set(version ${PROJECT_VERSION})
    endif()
    if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "vane_add_version_resource(${target}): '${version}' is not four dotted numbers")
    endif()
    string(REPLACE "." "," VANE_RC_VERSION_COMMAS ${version})
    set(VANE_RC_VERSION ${version})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(VANE_RC_NAME ${name})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VANE_RC_FILETYPE VFT_APP)
        set(VANE_RC_FILENAME ${name}.exe)
    else()
        set(VANE_RC_FILETYPE VFT_DLL)
        set(VANE_RC_FILENAME ${name}.dll)
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${VANE_VERSION_RC_TEMPLATE} ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
