# Imported targets for the libraries that tools/bootstrap cross-built into
# VANE_SYSROOT. A library that is missing stops the configure step with its
# name: run tools/bootstrap.

function(vane_import name lib)
    cmake_parse_arguments(ARG "" "" "DEFINES;LINKS" ${ARGN})
    set(path ${VANE_SYSROOT}/lib/${lib})
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "${name}: ${path} is missing; run tools/bootstrap to build the libraries")
    endif()
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        IMPORTED_LOCATION ${path}
        INTERFACE_INCLUDE_DIRECTORIES ${VANE_SYSROOT}/include
        INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
        INTERFACE_LINK_LIBRARIES "${ARG_LINKS}")
endfunction()

vane_import(dep::gtest       libgtest.a)
vane_import(dep::cjson       libcjson.a DEFINES CJSON_HIDE_SYMBOLS)
vane_import(dep::jsoncpp     libjsoncpp.a)
vane_import(dep::pugixml     libpugixml.a)
vane_import(dep::duktape     libduktape.a)
vane_import(dep::jpeg        libjpeg.a)
vane_import(dep::crypto      libcrypto.a LINKS ws2_32 crypt32 advapi32 user32)
vane_import(dep::curl        libcurl.a DEFINES CURL_STATICLIB LINKS ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)
vane_import(dep::mosquitto   libmosquitto_static.a DEFINES LIBMOSQUITTO_STATIC LINKS ws2_32 pthread)

# 7-Zip: 7z.dll, which Hubvane loads at run time by its full path, and the
# headers of its archive interfaces (the bootstrap installs the source tree's
# headers and sources under include/7zip). dep::7zip gives the headers; the
# DLL and its licence files are copied into the output folder.
set(VANE_7ZIP_DLL ${VANE_SYSROOT}/bin/7z.dll)
set(VANE_7ZIP_INCLUDE ${VANE_SYSROOT}/include/7zip)
foreach(path ${VANE_7ZIP_DLL} ${VANE_7ZIP_INCLUDE}/CPP/7zip/Archive/IArchive.h)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "dep::7zip: ${path} is missing; run tools/bootstrap to build the libraries")
    endif()
endforeach()
add_library(dep::7zip INTERFACE IMPORTED GLOBAL)
set_target_properties(dep::7zip PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VANE_7ZIP_INCLUDE}/CPP
    INTERFACE_LINK_LIBRARIES "ole32;oleaut32;uuid")
set(VANE_7ZIP_RUNTIME
    ${VANE_7ZIP_DLL}:7z.dll
    ${VANE_SYSROOT}/share/doc/7zip/License.txt:7zip-License.txt
    ${VANE_SYSROOT}/share/doc/7zip/copyright:7zip-copyright.txt)
set(outputs)
foreach(pair ${VANE_7ZIP_RUNTIME})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 from)
    list(GET pair 1 name)
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "dep::7zip: ${from} is missing; run tools/bootstrap to build the libraries")
    endif()
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${from} ${CMAKE_BINARY_DIR}/bin/${name}
        DEPENDS ${from} VERBATIM)
    list(APPEND outputs ${CMAKE_BINARY_DIR}/bin/${name})
endforeach()
# Beside the programs in bin/ (and the tests, which run from there).
add_custom_target(vane_7zip_runtime ALL DEPENDS ${outputs})
