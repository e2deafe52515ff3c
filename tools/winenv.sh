# Sourced by tools/test and tools/winrun: starts a throwaway Wine prefix, a
# persistent wineserver and an Xvfb display inside the test root, and stops
# them again when the calling script exits (normally, on failure or on a signal).
# Sets WINEPREFIX and DISPLAY for the programs that tools/wine-exec starts.
#
# Several runs share a machine, each with its own prefix: everything here finds
# its processes through this run's prefix and never touches another's.

WINENV_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINENV_EXEC="$WINENV_TOP/tools/wine-exec"
WINENV_PIDS=()
WINENV_SERVER_DIRS=()
# Deadline for the display and the wineserver to come up; a loaded machine
# takes seconds where an idle one takes a fraction of one.
WINENV_START_SECONDS=${WINENV_START_SECONDS:-120}

winenv_stop() {
    set +e
    if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
        # Ends every program of the prefix, then the server. (It fails at once
        # when no server was started, as when the display was unusable.)
        timeout 30 "$WINENV_EXEC" --root /usr/lib/wine/wineserver -k >/dev/null 2>&1 </dev/null
        [ $? != 124 ] || echo "winenv: wineserver -k did not finish; ending the prefix's processes directly" >&2
    fi
    local pid
    for pid in "${WINENV_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${WINENV_PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    WINENV_PIDS=()
    [ -n "${WINEPREFIX:-}" ] && _winenv_end_leftovers "$WINEPREFIX"
    _winenv_remove_server_dirs
    [ -n "${WINENV_RUN:-}" ] && rm -rf "$WINENV_RUN"
    WINENV_RUN=
}

# winenv_start [--display :N]: with a display given, Wine uses that X server
# (its socket folder, /tmp/.X11-unix, is one the test root sees) instead of a
# new Xvfb; the caller's X authority file is copied into the run folder.
winenv_start() {
    local given=
    if [ "${1:-}" = --display ]; then
        given=${2:-}
        [ -n "$given" ] || { echo "winenv: --display needs a display such as :0" >&2; return 1; }
    fi
    # A caller with an EXIT trap of its own keeps its traps and stops Wine in
    # them (tools/demo); otherwise Wine stops when the caller exits.
    if [ -z "$(trap -p EXIT)" ]; then
        trap 'winenv_stop' EXIT
        trap 'winenv_stop; exit 130' INT TERM
    fi
    WINENV_RUN=$(mktemp -d /tmp/vane-wine.XXXXXX)
    export WINEPREFIX="$WINENV_RUN/prefix"
    export WINEDEBUG=${WINEDEBUG:--all}
    # No .NET and no HTML engine prompts in a throwaway prefix. Wine's menu
    # builder never runs: it writes menus, file types and their folders under
    # $HOME, which is the user's own when the folder the run starts from is
    # their home (tools/wine-exec shows that folder to the test root).
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    local deadline=$((SECONDS + WINENV_START_SECONDS))

    if [ -n "$given" ]; then
        _winenv_use_display "$given" || return 1
    else
        _winenv_start_xvfb $deadline || return 1
    fi

    # One persistent server for the whole run; its output must not hold our pipes.
    # The display, the server and the desktop keeper run in sessions of their
    # own: a Ctrl-C at the terminal reaches the calling script, which ends
    # them in order, and not them directly.
    setsid "$WINENV_EXEC" --root /usr/lib/wine/wineserver -f -p >"$WINENV_RUN/wineserver.log" 2>&1 </dev/null &
    WINENV_PIDS+=($!)
    _winenv_wait_for_server $! $deadline || return 1
    if ! timeout 300 "$WINENV_EXEC" wineboot.exe -i >"$WINENV_RUN/wineboot.log" 2>&1 </dev/null; then
        cat "$WINENV_RUN/wineboot.log" >&2; echo "winenv: wineboot failed" >&2; return 1
    fi
    # A crashing program prints its backtrace and ends; it never waits for a click.
    "$WINENV_EXEC" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 </dev/null || true
    _winenv_keep_desktop $((SECONDS + WINENV_START_SECONDS)) || return 1
    _winenv_trust_test_ca
}

# A new Xvfb display of this run.
_winenv_start_xvfb() {
    local deadline=$1
    # Xvfb picks a free display itself and writes its number once it listens,
    # so runs side by side never share a display.
    setsid "$WINENV_EXEC" --root Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -ac \
        3>"$WINENV_RUN/display" >"$WINENV_RUN/xvfb.log" 2>&1 &
    local xvfb=$!
    WINENV_PIDS+=($xvfb)
    until [ -s "$WINENV_RUN/display" ]; do
        kill -0 "$xvfb" 2>/dev/null && [ $SECONDS -lt $deadline ] || break
        sleep 0.1
    done
    WINENV_DISPLAY_NUM=$(tr -dc '0-9' <"$WINENV_RUN/display")
    [ -n "$WINENV_DISPLAY_NUM" ] || { cat "$WINENV_RUN/xvfb.log" >&2; echo "winenv: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$WINENV_DISPLAY_NUM"
}

# The display the caller gave, a local one (":N", ":N.S" or "unix:N"): its X
# socket must be there, and the caller's X authority file (XAUTHORITY, else
# ~/.Xauthority) is copied into the run folder, so the programs in the test
# root read it there. The server must then answer with that authority: a
# display Wine cannot open would otherwise show only later, as programs that
# never show a window.
_winenv_use_display() {
    local display=$1 num
    case "$display" in :* | unix:*) num=${display#*:} ;; *) num= ;; esac
    num=${num%%.*}
    case "$num" in '' | *[!0-9]*) echo "winenv: not a local X display: $display" >&2; return 1 ;; esac
    if [ ! -S "/tmp/.X11-unix/X$num" ]; then
        echo "winenv: no X server listens on $display (/tmp/.X11-unix/X$num)" >&2
        return 1
    fi
    local auth=${XAUTHORITY:-$HOME/.Xauthority}
    if [ -f "$auth" ]; then
        cp "$auth" "$WINENV_RUN/xauthority" && chmod 600 "$WINENV_RUN/xauthority" || return 1
        export XAUTHORITY="$WINENV_RUN/xauthority"
    else
        auth="none ($auth is not there)"
    fi
    local why
    if ! why=$(DISPLAY=":$num" timeout 60 "$WINENV_EXEC" --root xdpyinfo 2>&1 >/dev/null </dev/null); then
        [ -n "$why" ] || why="no answer within 60 s"
        echo "winenv: cannot open $display with the X authority $auth: $(printf '%s\n' "$why" | sed '/^$/d' | paste -sd' ' -)" >&2
        return 1
    fi
    WINENV_DISPLAY_NUM=$num
    export DISPLAY=":$num"
}

# Wine closes the desktop a second after its last program ends; the next
# program that touches a window then starts a new desktop process and waits
# for it (seconds on a loaded machine, up to 10), and that process keeps the
# starting program's standard output and error open after it ended, for as
# long as other programs keep the desktop in use: CTest, which reads a test's
# output through a pipe, saw a test that had passed hang until its timeout.
# One program that holds the desktop for the whole run (its output in a file)
# starts the desktop process once, and no test ever starts one.
_winenv_keep_desktop() {
    local deadline=$1
    local keeper="${VANE_BUILD_DIR:-$WINENV_TOP/build}/x64/bin/desktop_keeper.exe"
    if [ ! -f "$keeper" ]; then
        echo "winenv: $keeper is not built; programs may wait for the desktop to start" >&2
        return 0
    fi
    setsid "$WINENV_EXEC" "$keeper" >"$WINENV_RUN/desktop.log" 2>&1 </dev/null &
    local pid=$!
    WINENV_PIDS+=($pid)
    until grep -q '^ready' "$WINENV_RUN/desktop.log" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            cat "$WINENV_RUN/desktop.log" >&2
            echo "winenv: the desktop keeper did not get the desktop" >&2
            return 1
        fi
        sleep 0.1
    done
}

# The server's socket: Wine 10 names a fresh folder under /tmp in the prefix's
# "wineserver" file, and in it "server-<device>-<inode>" of the prefix (both in
# hexadecimal) holds the socket. Empty while the server has not named it yet.
_winenv_server_socket() {
    local name
    name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
    [ -n "$name" ] || return 0
    case "$name" in /*) ;; *) name="/tmp/$name" ;; esac
    printf '%s/server-%x-%x/socket\n' "$name" $(stat -c '%d %i' "$WINEPREFIX")
}

# A Wine program started before the server listens starts a server of its own,
# and the two race for the prefix: the program then fails with "chdir to
# .../server-...: No such file or directory", or our persistent server gives
# way and every later program pays for a new one. So the first program starts
# only once the socket is there (the server listens right after creating it).
_winenv_wait_for_server() {
    local server=$1 deadline=$2 socket
    while :; do
        socket=$(_winenv_server_socket)
        if [ -n "$socket" ] && [ -S "$socket" ]; then
            WINENV_SERVER_DIRS+=("$(dirname "$(dirname "$socket")")")
            return 0
        fi
        if ! kill -0 "$server" 2>/dev/null; then
            cat "$WINENV_RUN/wineserver.log" >&2; echo "winenv: the wineserver ended while starting" >&2; return 1
        fi
        if [ $SECONDS -ge $deadline ]; then
            echo "winenv: the wineserver did not listen within $WINENV_START_SECONDS s (socket=${socket:-not named})" >&2
            return 1
        fi
        sleep 0.1
    done
}

# Process ids whose environment names this prefix exactly. grep runs without
# WINEPREFIX so it does not find itself; the calling shells are left out.
_winenv_prefix_pids() {
    local prefix=$1 f pid
    env -u WINEPREFIX grep -lzxF -- "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | while IFS= read -r f; do
        pid=${f#/proc/}
        pid=${pid%/environ}
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
    done
}

# Wine's service processes (services.exe, winedevice.exe, plugplay.exe,
# svchost.exe, ...) can outlive the server: one that starts while the server
# goes down starts a new server of its own. Ends whatever of this prefix is
# left, by process id, and says what it ended.
_winenv_end_leftovers() {
    local prefix=$1 pids pid ended=() deadline=$((SECONDS + 30))
    while :; do
        pids=$(_winenv_prefix_pids "$prefix")
        [ -n "$pids" ] || break
        if [ $SECONDS -ge $deadline ]; then
            echo "winenv: processes of $prefix still running after 30 s:" $pids >&2
            break
        fi
        for pid in $pids; do
            ended+=("$pid $(cat /proc/$pid/comm 2>/dev/null || echo '?')")
            kill -9 "$pid" 2>/dev/null
        done
        sleep 0.2
    done
    [ ${#ended[@]} -eq 0 ] && return 0
    local list
    list=$(printf '%s\n' "${ended[@]}" | sort -un | sed 's/^\([0-9]*\) \(.*\)/\2 (pid \1)/' | paste -sd, - | sed 's/,/, /g')
    echo "winenv: ended ${#ended[@]} process(es) still running in the prefix after the wineserver stopped: $list" >&2
}

# The server's folders under /tmp, once nothing of the prefix runs any more.
_winenv_remove_server_dirs() {
    local dir
    if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/wineserver" ]; then
        dir=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
        case "$dir" in /*) ;; *) dir="/tmp/$dir" ;; esac
        WINENV_SERVER_DIRS+=("$dir")
    fi
    for dir in "${WINENV_SERVER_DIRS[@]}"; do
        case "$dir" in /tmp/wine-?*) rm -rf -- "$dir" ;; esac
    done
    WINENV_SERVER_DIRS=()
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
