# Sensevane.dll for hosts built with Microsoft's compiler: every exported
# function also under its MSVC-decorated name (an alias in the .def file of the
# architecture), and the import library Sensevane.lib such a host links,
# written beside the DLL. Included from sense/CMakeLists.txt.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(sensevane_msvc_arch x64)
    set(sensevane_msvc_machine i386:x86-64)
else()
    set(sensevane_msvc_arch x86)
    set(sensevane_msvc_machine i386)
endif()
set(sensevane_def ${CMAKE_CURRENT_LIST_DIR}/Sensevane_${sensevane_msvc_arch}.def)

# The .def file lists every export: the GCC names (which the classes'
# dllexport exports as well) and the decorated aliases. With it the linker
# exports nothing automatically. Its names are written without i686's leading
# underscore (ld adds it when it looks up an internal name), and the link uses
# no --kill-at: nothing here is __stdcall, and the decorated names keep every '@'.
target_sources(Sensevane PRIVATE ${sensevane_def})

# LLVM's dlltool writes the short import format, as Microsoft's lib.exe does;
# the objects MinGW's dlltool writes are refused by an x86 link with /SAFESEH
# (lld-link's default there).
find_program(SENSEVANE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 HINTS /usr/lib/llvm-14/bin)
if(NOT SENSEVANE_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool not found (Debian package llvm-14; run tools/bootstrap)")
endif()
add_custom_command(TARGET Sensevane POST_BUILD
    COMMAND ${SENSEVANE_DLLTOOL} -m ${sensevane_msvc_machine} -d ${sensevane_def} -D Sensevane.dll
            -l $<TARGET_FILE_DIR:Sensevane>/Sensevane.lib
    BYPRODUCTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Sensevane.lib
    COMMENT "Import library for MSVC hosts: Sensevane.lib (${sensevane_msvc_arch})"
    VERBATIM)
