#!/bin/sh
# Creates the Wine prefix of a build tree afresh and leaves a persistent wineserver running for it
# (setup), or stops that server (cleanup). Usage: wine-prefix.sh setup|cleanup <prefix>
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
    "$server" -w
    # One server for all tests. Its system processes are started here, detached from this test's
    # output, so that no later test inherits them (CTest waits for a test's output to close).
    "$server" -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # The desktop process too, for the whole run: Wine otherwise starts one for the first program
    # that shows a window and ends it once no program uses the desktop, and one started by a test
    # keeps that test's error output open, so that CTest waits for it up to the time limit. The
    # desktop's first user returns once the desktop is up. A session of its own, as the server
    # has: CTest ends what is left of a test's processes when the test ends.
    setsid -f wine explorer.exe /desktop </dev/null >/dev/null 2>&1
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
cleanup)
    "$server" -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 setup|cleanup <prefix>" >&2
    exit 2
    ;;
esac
