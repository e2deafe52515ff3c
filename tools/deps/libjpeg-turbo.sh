PKG=libjpeg-turbo
VERSIONS="1:2.1.5-2"
build() {
    local src; src=$(unpack_source)
    cmake_build "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
}
