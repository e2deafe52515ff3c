# Sourced by tools/test and tools/winrun: starts a throwaway Wine prefix, a
# persistent wineserver and an Xvfb display inside the test root, and stops
# them again when the calling script exits (normally, on failure or on a signal).
# Sets WINEPREFIX and DISPLAY for the programs that tools/wine-exec starts.

WINENV_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINENV_EXEC="$WINENV_TOP/tools/wine-exec"
WINENV_PIDS=()

winenv_stop() {
    set +e
    if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
        timeout 20 "$WINENV_EXEC" --root /usr/lib/wine/wineserver -k >/dev/null 2>&1
    fi
    local pid
    for pid in "${WINENV_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${WINENV_PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    WINENV_PIDS=()
    [ -n "${WINENV_RUN:-}" ] && rm -rf "$WINENV_RUN"
    WINENV_RUN=
}

winenv_start() {
    trap 'winenv_stop' EXIT
    trap 'winenv_stop; exit 130' INT TERM
    WINENV_RUN=$(mktemp -d /tmp/vane-wine.XXXXXX)
    export WINEPREFIX="$WINENV_RUN/prefix"
    export WINEDEBUG=${WINEDEBUG:--all}
    # No .NET and no HTML engine prompts in a throwaway prefix.
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
    mkdir -p "$WINEPREFIX"

    # Xvfb picks a free display itself and writes its number once it listens,
    # so runs side by side never share a display.
    "$WINENV_EXEC" --root Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -ac \
        3>"$WINENV_RUN/display" >"$WINENV_RUN/xvfb.log" 2>&1 &
    WINENV_PIDS+=($!)
    local i
    for i in $(seq 200); do [ -s "$WINENV_RUN/display" ] && break; sleep 0.1; done
    WINENV_DISPLAY_NUM=$(tr -dc '0-9' <"$WINENV_RUN/display")
    [ -n "$WINENV_DISPLAY_NUM" ] || { cat "$WINENV_RUN/xvfb.log" >&2; echo "winenv: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$WINENV_DISPLAY_NUM"

    # One persistent server for the whole run; its output must not hold our pipes.
    "$WINENV_EXEC" --root /usr/lib/wine/wineserver -f -p >"$WINENV_RUN/wineserver.log" 2>&1 </dev/null &
    WINENV_PIDS+=($!)
    if ! timeout 300 "$WINENV_EXEC" wineboot.exe -i >"$WINENV_RUN/wineboot.log" 2>&1 </dev/null; then
        cat "$WINENV_RUN/wineboot.log" >&2; echo "winenv: wineboot failed" >&2; return 1
    fi
    # A crashing program prints its backtrace and ends; it never waits for a click.
    "$WINENV_EXEC" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 </dev/null || true
    _winenv_trust_test_ca
}

# HTTPS fixtures present certificates of a CA made for this run alone, which
# the prefix trusts; fixture steps find it through VANE_TEST_CA_DIR.
_winenv_trust_test_ca() {
    local tool="${VANE_BUILD_DIR:-$WINENV_TOP/build}/x64/bin/trust_test_ca.exe"
    [ -f "$tool" ] || return 0
    export VANE_TEST_CA_DIR="$WINENV_RUN/ca"
    python3 "$WINENV_TOP/tools/fixtures/testca.py" "$VANE_TEST_CA_DIR" \
        || { echo "winenv: cannot make the test CA" >&2; return 1; }
    "$WINENV_EXEC" "$tool" "$VANE_TEST_CA_DIR/ca.pem" >"$WINENV_RUN/trust.log" 2>&1 </dev/null \
        || { cat "$WINENV_RUN/trust.log" >&2; echo "winenv: cannot trust the test CA" >&2; return 1; }
}
