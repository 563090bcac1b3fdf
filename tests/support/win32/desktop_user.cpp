// Keeps the Wine desktop of a test run in use: started by cmake/wine-prefix.sh, away from every
// test's output, and ended with the prefix's server. Wine ends its desktop process a second after
// the desktop's last user leaves and starts a new one for the next program that shows a window;
// that one would inherit that program's error output, and CTest waits for a test's output to close.
// Prints one line once the desktop is up.
#include <windows.h>

#include <cstdio>

int main() {
    if (GetDesktopWindow() == nullptr) {
        return 1;
    }
    std::puts("desktop up");
    std::fflush(stdout);
    Sleep(INFINITE);
}
