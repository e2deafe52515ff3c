PKG=curl
VERSIONS="7.88.1-10+deb12u15 7.88.1-10+deb12u5"
# Static libcurl for HTTP and HTTPS only, TLS through Windows' Schannel (the
# system certificate store verifies peers), no optional compression, IDN, PSL
# or SSH libraries.
build() {
    local src; src=$(unpack_source)
    # CA bundle and path "none": left on auto they would pick up the build
    # machine's /etc/ssl files, a path that means nothing (or something planted)
    # on Windows, and Schannel would then verify against that file instead of
    # the system store.
    cmake_build "$src" \
        -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DCURL_TARGET_WINDOWS_VERSION=0x0601 \
        -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_WIN32_LDAP=OFF \
        -DENABLE_UNIX_SOCKETS=OFF \
        -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
    # The prefix is moved after the build, so the .pc file finds it from where it lies.
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$PREFIX/lib/pkgconfig/libcurl.pc"
    mkdir -p "$PREFIX/share"
    echo "defines: CURL_STATICLIB; libs: curl ws2_32 bcrypt advapi32 crypt32" >"$PREFIX/share/curl-link.txt"
}
