PKG=openssl
VERSIONS="3.0.20-1~deb12u2 3.0.17-1~deb12u2"
# Static libcrypto only (TLS comes from curl with Schannel, so libssl is not built).
build() {
    local src; src=$(unpack_source)
    # Debian's pic.patch makes the 32-bit x86 assembly use ELF GOT/PLT
    # relocations, which COFF cannot represent; undo it to get upstream's code.
    (cd "$src" && patch -R -p1 -s <debian/patches/pic.patch) >"$WORK/patch.log" 2>&1 \
        || { cat "$WORK/patch.log" >&2; die "reverting pic.patch in $PKG"; }
    local os=mingw64 progs="C:/Program Files"
    if [ "$TARGET" = i686-w64-mingw32 ]; then os=mingw; progs="C:/Program Files (x86)"; fi
    # no-module puts the legacy provider and the engines into libcrypto, so a
    # static program never looks for provider or engine DLLs of its own.
    (cd "$src" && CC="$TARGET-gcc-posix" CXX="$TARGET-g++-posix" AR="$TARGET-ar" \
        RANLIB="$TARGET-ranlib" RC="$TARGET-windres" \
        ./Configure "$os" no-shared no-module no-tests \
        --prefix="$PREFIX" --libdir=lib) >"$WORK/configure.log" 2>&1 \
        || { tail -n 40 "$WORK/configure.log" >&2; die "configure of $PKG"; }
    # The folders below are compiled into the library: the configuration file,
    # engines and providers are looked up there at run time. Left to --prefix
    # they would be a path of the build machine, which on Windows resolves under
    # C:\ where any user may create it; these are the places a Windows build of
    # the library uses by default and only an administrator can write.
    local dirs=(OPENSSLDIR="$progs/Common Files/SSL"
        ENGINESDIR="$progs/OpenSSL/lib/engines-3"
        MODULESDIR="$progs/OpenSSL/lib/ossl-modules")
    { make -C "$src" -j "$JOBS" "${dirs[@]}" build_generated \
        && make -C "$src" -j "$JOBS" "${dirs[@]}" libcrypto.a libcrypto.pc; } >"$WORK/build.log" 2>&1 \
        || { tail -n 40 "$WORK/build.log" >&2; die "build of $PKG"; }
    # What "make install_dev" does, for libcrypto alone (the build is in-tree,
    # so the generated headers sit next to the others).
    mkdir -p "$PREFIX/include/openssl" "$PREFIX/lib/pkgconfig" "$PREFIX/share"
    install -m 644 "$src"/include/openssl/*.h "$PREFIX/include/openssl/"
    install -m 644 "$src/libcrypto.a" "$PREFIX/lib/"
    # The prefix is moved after the build, so the .pc file finds it from where it lies.
    sed 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$src/libcrypto.pc" >"$PREFIX/lib/pkgconfig/libcrypto.pc"
    echo "defines: (none); libs: crypto ws2_32 crypt32 advapi32 user32" >"$PREFIX/share/openssl-link.txt"
}
