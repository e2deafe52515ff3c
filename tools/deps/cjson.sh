PKG=cjson
VERSIONS="1.7.15-1+deb12u4"
# Built with CJSON_HIDE_SYMBOLS: the functions carry no export directive, so a
# DLL that links the library never re-exports them (consumers define it too,
# cmake/deps.cmake).
build() {
    local src; src=$(unpack_source)
    cmake_build "$src" -DENABLE_CJSON_TEST=OFF -DENABLE_CJSON_UTILS=OFF \
        -DBUILD_SHARED_AND_STATIC_LIBS=OFF -DENABLE_CUSTOM_COMPILER_FLAGS=OFF \
        -DENABLE_PUBLIC_SYMBOLS=OFF -DENABLE_HIDDEN_SYMBOLS=ON \
        -DCMAKE_POLICY_DEFAULT_CMP0077=NEW
}
