#include <winsock2.h>
#include <ws2tcpip.h>

#include "network/connection_socket.hpp"

namespace kelmor::network::detail {

int close_connection_socket(curl_socket_t socket) {
    return ::closesocket(socket);
}

bool socket_has_input(curl_socket_t socket) {
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, 0) > 0;
}

// libcurl's Schannel layer reads the socket ahead into buffers of its own and decrypts whole
// records into them; neither buffer is reachable through libcurl's interface
// (CURLINFO_TLS_SSL_PTR gives the Schannel context only). Bytes there are not seen: only those
// still on the socket are.
bool tls_has_input(CURL*) {
    return false;
}

}  // namespace kelmor::network::detail
