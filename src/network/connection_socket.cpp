/*
 * Opens the sockets that libcurl's connections use and finds a socket's local port, which lets the
 * loop match a transfer's connection to one of the sockets it keeps.
 */
#include "network/connection_socket.hpp"

// The socket address types: curl/curl.h brings Winsock's on Windows.
#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace kelmor::network::detail {

curl_socket_t open_connection_socket(const curl_sockaddr& address) {
    return ::socket(address.family, address.socktype, address.protocol);
}

long local_port_of(curl_socket_t socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    // getsockname fills the storage in the family's own layout, so the port is read through the
    // matching struct and converted from network byte order.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

}  // namespace kelmor::network::detail
