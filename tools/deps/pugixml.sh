PKG=pugixml
VERSIONS="1.13-0.2"
build() {
    local src; src=$(unpack_source)
    cmake_build "$src" -DPUGIXML_BUILD_TESTS=OFF
}
