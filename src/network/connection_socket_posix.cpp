/*
 * Closes sockets and checks for waiting input on POSIX, both on the socket and in OpenSSL's
 * current record.
 */
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include "network/connection_socket.hpp"

namespace kelmor::network::detail {

int close_connection_socket(curl_socket_t socket) {
    return ::close(socket);
}

bool socket_has_input(curl_socket_t socket) {
    pollfd waiting{socket, POLLIN, 0};
    // A zero time-out makes poll return at once; an error (-1) counts as no input.
    return ::poll(&waiting, 1, 0) > 0;
}

// OpenSSL holds the rest of the record it is reading.
bool tls_has_input(CURL* easy) {
    curl_tlssessioninfo* tls = nullptr;
    // With any TLS layer other than OpenSSL this is false, so only bytes on the socket count.
    return curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls != nullptr &&
           tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals != nullptr &&
           SSL_pending(static_cast<SSL*>(tls->internals)) > 0;
}

}  // namespace kelmor::network::detail
