PKG=mosquitto
VERSIONS="2.0.11-1.2+deb12u2 2.0.11-1.2+deb12u1"
# The MQTT client library alone, static, without TLS, with its threaded loop
# (winpthreads of the posix compilers). Installs lib/libmosquitto_static.a and
# include/mosquitto.h, mqtt_protocol.h.
build() {
    local src; src=$(unpack_source)
    # The source always adds the shared library to "all" and to the install
    # rules, so only the static target is built and its files are copied.
    cmake -S "$src" -B "$WORK/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="-D_WIN32_WINNT=0x0601" \
        -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=OFF -DWITH_LIB_CPP=OFF \
        -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF -DWITH_EC=OFF -DWITH_THREADING=ON \
        -DWITH_CJSON=OFF -DWITH_SRV=OFF -DWITH_DLT=OFF \
        -DWITH_BROKER=OFF -DWITH_CLIENTS=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF \
        -DDOCUMENTATION=OFF \
        >"$WORK/configure.log" 2>&1 || { tail -n 40 "$WORK/configure.log" >&2; die "configure of $PKG"; }
    cmake --build "$WORK/build" -j "$JOBS" --target libmosquitto_static >"$WORK/build.log" 2>&1 \
        || { tail -n 40 "$WORK/build.log" >&2; die "build of $PKG"; }
    mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/share"
    install -m 644 "$src/include/mosquitto.h" "$src/include/mqtt_protocol.h" "$PREFIX/include/"
    install -m 644 "$WORK/build/lib/libmosquitto_static.a" "$PREFIX/lib/"
    echo "defines: LIBMOSQUITTO_STATIC; libs: mosquitto_static ws2_32 pthread" >"$PREFIX/share/mosquitto-link.txt"
}
