#pragma once
// The platform's side of the connections that libcurl opens for the client: the sockets themselves
// and whether bytes wait on one beyond those libcurl has taken.
#include <curl/curl.h>

namespace kelmor::network::detail {

// Opens and closes a socket as libcurl itself would.
curl_socket_t open_connection_socket(const curl_sockaddr& address);
int close_connection_socket(curl_socket_t socket);

// The local port of a socket, -1 when it has none.
long local_port_of(curl_socket_t socket);

// Whether bytes can be read from the socket at once.
bool socket_has_input(curl_socket_t socket);

// Whether the transfer's TLS layer holds bytes of its connection that the transfer has not taken.
bool tls_has_input(CURL* easy);

}  // namespace kelmor::network::detail
