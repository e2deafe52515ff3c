# Tests of Sensevane for hosts built with Microsoft's compiler; included from
# sense/tests/CMakeLists.txt.

# The host that finds the DLL's functions by their decorated names, against
# the plug-in test's loopback fixtures (in-process under Wine).
vane_add_test(sense_msvc_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/msvc_host_test.cpp
    LIBS vane::sensehost_msvc vane::common PREP plugin_prep.py TIMEOUT 300)
add_dependencies(sense_msvc_host_test Sensevane)

# The exports of both architectures' DLLs, read on the host with objdump,
# llvm-undname, clang and lld-link. Only the x64 build runs tests; it reads the
# x86 DLL from its sibling build folder (tools/build puts both beside each
# other), skipping that half with a message when the folder does not exist.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    get_filename_component(vane_builds_dir ${CMAKE_BINARY_DIR} DIRECTORY)
    set(SENSEVANE_X86_BUILD_DIR ${vane_builds_dir}/x86 CACHE PATH
        "The x86 build whose Sensevane.dll the sense_msvc_exports test reads")
    add_test(NAME sense_msvc_exports
        COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_msvc_exports.py
                ${CMAKE_SOURCE_DIR} $<TARGET_FILE_DIR:Sensevane> ${SENSEVANE_X86_BUILD_DIR})
    set_tests_properties(sense_msvc_exports PROPERTIES LABELS quick TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
