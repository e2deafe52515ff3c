PKG=googletest
VERSIONS="1.12.1-0.2"
build() {
    local src; src=$(unpack_source)
    cmake_build "$src" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
