PKG=duktape
VERSIONS="2.7.0-2"
build() {
    local src; src=$(unpack_source)
    mkdir -p "$WORK/cm"
    cat >"$WORK/cm/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(duktape C)
add_library(duktape STATIC "$src/src/duktape.c")
target_include_directories(duktape PUBLIC "$src/src")
install(TARGETS duktape ARCHIVE DESTINATION lib)
install(FILES "$src/src/duktape.h" "$src/src/duk_config.h" DESTINATION include)
CMAKE
    cmake_build "$WORK/cm"
}
