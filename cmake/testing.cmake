# Test programs are GoogleTest programs that CTest runs under Wine through the
# cross-compiling emulator (tools/wine-exec, set up by tools/test).
#
#   vane_add_test(name SOURCES ... [LIBS ...] [PREP script] [LABELS ...] [TIMEOUT s] [SCREEN] [ALONE]
#                 [LOCKS name ...])
#
# PREP names a host-side Python script (relative to the source folder, or a
# full path such as ${CMAKE_SOURCE_DIR}/tools/fixtures/classroom_prep.py) that
# runs first and prepares reference data or starts a fixture server; the test
# program finds what it made through the environment (see tools/with_fixture.py).
# SCREEN marks a test that reads pixels back from the shared display: such
# tests never run at the same time, so no window of one covers another's.
# LOCKS names locks of its own (e.g. "roomvane"): tests that take the same
# lock never run at the same time, beside whatever else they take (SCREEN).
# ALONE marks a test whose windows must keep the activation (a pop-up menu
# ends when it loses it): it runs while no other test runs, since a window
# that any other test program shows on the shared desktop takes the
# activation.
#
# LABELS (default quick) says when the test runs:
#   quick  in-process, seconds: the developer's loop (tools/test -L quick);
#   long   several processes, a broker, whole programs: run by CI;
#   bench  benchmarks that print ratios: only when asked (tools/test -L bench).
# tools/test without arguments, which CI calls, runs every label but bench.
#
# VANE_TESTS (on by default; the x86 preset turns it off) says whether the
# build compiles the test programs. Off, the default build holds only what
# ships: every target made by vane_add_test, and every target of a folder
# named tests (or below one), stays out of it unless something shipped needs
# it; the tests are still configured, so `cmake --build . --target NAME`
# builds one by hand.

option(VANE_TESTS "Build the test programs and their helpers with the default target" ON)

enable_testing()
set(VANE_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-exec)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANE_EMULATOR})

add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
add_library(vane_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(vane_test_main PUBLIC dep::gtest vane_options vane::testsupport)

function(vane_add_test name)
    cmake_parse_arguments(ARG "SCREEN;ALONE" "PREP;TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE vane_test_main ${ARG_LIBS})
    # (wherever it lies; test folders get the same at the end, once)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT "/${rel}/" MATCHES "/tests/")
        vane_test_target_settings(${name})
    endif()
    if(ARG_PREP)
        if(NOT IS_ABSOLUTE ${ARG_PREP})
            set(ARG_PREP ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PREP})
        endif()
        add_test(NAME ${name}
            COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/with_fixture.py
                    ${ARG_PREP} -- ${VANE_EMULATOR} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_LABELS)
        set(ARG_LABELS quick)
    endif()
    # A misspelt label would move a benchmark into CI or a check out of the quick loop.
    foreach(label IN LISTS ARG_LABELS)
        if(NOT label MATCHES "^(quick|long|bench)$")
            message(FATAL_ERROR "vane_add_test(${name}): unknown label '${label}' (quick, long or bench)")
        endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
    set(locks ${ARG_LOCKS})
    if(ARG_SCREEN)
        list(APPEND locks screen)
    endif()
    if("LOCKS" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "vane_add_test(${name}): LOCKS without a lock name")
    endif()
    if(locks)
        list(REMOVE_DUPLICATES locks)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
    if(ARG_ALONE)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# Settings of every target of a folder named tests (and of the folders below
# one): they carry only line tables as debug information (-g1, enough for a
# crash's stack with lines), which makes them much cheaper to compile and
# link; with VANE_TESTS off they stay out of the default build. Called once, at
# the end of the top CMakeLists.txt, so it sees every folder whoever added it.
function(vane_test_folder_settings)
    vane_test_target_settings(vane_test_main)
    set(pending ${CMAKE_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND pending ${subdirs})
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
        if(NOT "/${rel}/" MATCHES "/tests/")
            continue()
        endif()
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            vane_test_target_settings(${target})
        endforeach()
    endwhile()
endfunction()

function(vane_test_target_settings target)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_compile_options(${target} PRIVATE -g1)
    endif()
    if(NOT VANE_TESTS)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()
