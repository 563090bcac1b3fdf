#pragma once
// Microsoft's WebView2 SDK as MinGW-w64 compiles it: the header from the SDK and the interface
// uuids generated beside it (cmake/WebView2.cmake).
// Winsock before windows.h, as asio (included along with the framework) needs it.
#include <winsock2.h>

#include <windows.h>
// clang-format off
#include <WebView2.h>
#include <webview2_uuids.h>
#include <webview2_version.h>
// clang-format on
