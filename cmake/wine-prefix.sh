#!/bin/sh
# Creates the Wine prefix of a build tree afresh and leaves a persistent wineserver running for it
# (setup), or stops that server (cleanup). Usage: wine-prefix.sh setup <prefix> <desktop_user.exe>
# | cleanup <prefix>
set -eu
action=$1
export WINEPREFIX="$2" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
server=${WINESERVER:-wineserver}

case "$action" in
setup)
    "$server" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1
    # Top-level windows need a graphics driver; the null driver needs no display.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null
    # The Windows the launcher targets (a new prefix reports Windows 7).
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null
    # A program that crashes gets its backtrace written to its error output and ends; with the
    # crash dialog, which no one can close here, it would wait for the test's time limit.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    "$server" -w
    # One server for all tests. Its system processes are started here, detached from this test's
    # output, so that no later test inherits them (CTest waits for a test's output to close).
    "$server" -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # The desktop process too, for the whole run: Wine starts one for the first program that shows
    # a window and ends it a second after the last such program, and one started by a test keeps
    # that test's error output open, so that CTest waits for it up to the time limit. The desktop's
    # user ($3) starts it here and holds it until the server ends; it is in a session of its own, as
    # the server is, since CTest ends the processes that a test leaves behind.
    setsid -f wine "$3" </dev/null 2>/dev/null | {
        read -r _ || {
            echo "the desktop did not start" >&2
            exit 1
        }
    }
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
cleanup)
    "$server" -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 setup <prefix> <desktop_user.exe> | cleanup <prefix>" >&2
    exit 2
    ;;
esac
