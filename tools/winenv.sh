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
    [ -n "${WINENV_DISPLAY_NUM:-}" ] && rm -f "/tmp/.X${WINENV_DISPLAY_NUM}-lock" "/tmp/.X11-unix/X${WINENV_DISPLAY_NUM}"
    WINENV_RUN=
}

_winenv_free_display() {
    local n
    for n in $(seq 90 250); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then echo "$n"; return 0; fi
    done
    return 1
}

winenv_start() {
    trap 'winenv_stop' EXIT
    trap 'winenv_stop; exit 130' INT TERM
    WINENV_RUN=$(mktemp -d /tmp/vane-wine.XXXXXX)
    export WINEPREFIX="$WINENV_RUN/prefix"
    export WINEDEBUG=${WINEDEBUG:--all}
    # No .NET and no HTML engine prompts in a throwaway prefix.
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
    mkdir -p "$WINEPREFIX" /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix

    WINENV_DISPLAY_NUM=$(_winenv_free_display) || { echo "winenv: no free X display" >&2; return 1; }
    "$WINENV_EXEC" --root Xvfb ":$WINENV_DISPLAY_NUM" -screen 0 1600x1200x24 -nolisten tcp -ac \
        >"$WINENV_RUN/xvfb.log" 2>&1 &
    WINENV_PIDS+=($!)
    export DISPLAY=":$WINENV_DISPLAY_NUM"
    local i
    for i in $(seq 100); do [ -S "/tmp/.X11-unix/X$WINENV_DISPLAY_NUM" ] && break; sleep 0.1; done
    [ -S "/tmp/.X11-unix/X$WINENV_DISPLAY_NUM" ] || { cat "$WINENV_RUN/xvfb.log" >&2; echo "winenv: Xvfb did not start" >&2; return 1; }

    # One persistent server for the whole run; its output must not hold our pipes.
    "$WINENV_EXEC" --root /usr/lib/wine/wineserver -f -p >"$WINENV_RUN/wineserver.log" 2>&1 </dev/null &
    WINENV_PIDS+=($!)
    if ! timeout 300 "$WINENV_EXEC" wineboot.exe -i >"$WINENV_RUN/wineboot.log" 2>&1 </dev/null; then
        cat "$WINENV_RUN/wineboot.log" >&2; echo "winenv: wineboot failed" >&2; return 1
    fi
    # A crashing program prints its backtrace and ends; it never waits for a click.
    "$WINENV_EXEC" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 </dev/null || true
}
