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
