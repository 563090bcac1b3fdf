#!/bin/sh
# Runs a Windows program under Wine in the build tree's prefix: the emulator of the Windows build
# (CMAKE_CROSSCOMPILING_EMULATOR), used by CTest for the tests and for their discovery. The prefix
# and its persistent wineserver come from the fixture wine_prefix (cmake/wine-prefix.sh); without
# a running server wine starts one for this call. Usage: wine-run.sh <program.exe> [args...]
set -eu
build=${KELMOR_WINE_BUILD_DIR:-$(pwd)}
# CTest runs tests and discovery from a folder inside the build tree: the prefix sits next to
# CMakeCache.txt.
while [ ! -f "$build/CMakeCache.txt" ] && [ "$build" != / ]; do
    build=$(dirname "$build")
done
export WINEPREFIX="${WINEPREFIX:-$build/wine-prefix}" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
