#include "framework/single_instance_listener_posix.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kelmor::framework::single_instance {
namespace {

enum class Progress { waiting, complete, dropped };

// Reads what the peer has sent so far, never beyond its message, and never more than a header
// that announces too long a text.
Progress read_available(int socket, std::string& received) {
    char piece[16 * 1024];
    for (;;) {
        const auto header = read_header(received);
        if (header && header->length > MAX_HANDOVER_BYTES)
            return Progress::dropped;
        const std::size_t wanted = HEADER_BYTES + (header ? header->length : 0);
        if (header && received.size() == wanted)
            return Progress::complete;
        const ssize_t n =
            ::recv(socket, piece, std::min(sizeof piece, wanted - received.size()), MSG_DONTWAIT);
        if (n > 0) {
            received.append(piece, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Progress::waiting
                                                                  : Progress::dropped;
    }
}

// A second start closes its end only once answered or after giving up; a hand-over whose sender
// already gave up (this instance was not running for a while) is stale and left alone.
bool peer_gave_up(int fd) {
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool watch(int events, int fd) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = fd;
    return ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &interest) == 0;
}

}  // namespace

std::expected<std::unique_ptr<HandoverListener>, std::string> HandoverListener::open(
    base::UniqueFd listener, HandoverCallback on_handover) {
    base::UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
    base::UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!events || !timer || !watch(events.get(), listener.get()) ||
        !watch(events.get(), timer.get()))
        return std::unexpected(std::string(std::strerror(errno)));
    return std::unique_ptr<HandoverListener>(new HandoverListener(
        std::move(listener), std::move(events), std::move(timer), std::move(on_handover)));
}

HandoverListener::HandoverListener(base::UniqueFd listener, base::UniqueFd events,
                                   base::UniqueFd timer, HandoverCallback on_handover)
    : listener_(std::move(listener)),
      events_(std::move(events)),
      timer_(std::move(timer)),
      on_handover_(std::move(on_handover)) {}

void HandoverListener::serve() {
    // Clears an expired timer; fails with EAGAIN when a peer is what woke us.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t cleared = ::read(timer_.get(), &expirations, sizeof expirations);
    accept_waiting();

    const auto now = Clock::now();
    std::vector<Peer> complete;
    for (auto peer = peers_.begin(); peer != peers_.end();) {
        const Progress progress = read_available(peer->socket.get(), peer->received);
        if (progress == Progress::complete)
            complete.push_back(std::move(*peer));
        if (progress == Progress::waiting && peer->deadline > now)
            ++peer;
        else
            peer = peers_.erase(peer);
    }
    wake_at_next_deadline();

    for (const Peer& peer : complete)
        hand_over(peer);
}

void HandoverListener::accept_waiting() {
    // However many peers knock, one call takes only so many, so that the main loop runs between.
    for (std::size_t taken = 0; taken < HANDOVER_PEERS_AT_ONCE; ++taken) {
        base::UniqueFd socket(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket)
            return;  // EAGAIN: nobody else is waiting
        if (!peer_is_this_user(socket.get()) || !watch(events_.get(), socket.get()))
            continue;
        // Silent peers cannot lock a second start out: the newest takes the oldest one's place.
        if (peers_.size() >= HANDOVER_PEERS_AT_ONCE)
            peers_.erase(peers_.begin());
        peers_.push_back(Peer{std::move(socket), Clock::now() + deadline_, {}});
    }
}

void HandoverListener::wake_at_next_deadline() {
    itimerspec when{};  // all zero: disarmed
    if (!peers_.empty()) {
        const auto next = std::ranges::min_element(peers_, {}, &Peer::deadline)->deadline;
        // At least 1 ns, since zero would disarm the timer.
        const auto left = std::max(std::chrono::ceil<std::chrono::nanoseconds>(next - Clock::now()),
                                   std::chrono::nanoseconds(1));
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    }
    ::timerfd_settime(timer_.get(), 0, &when, nullptr);
}

void HandoverListener::hand_over(const Peer& peer) {
    if (peer_gave_up(peer.socket.get()))
        return;
    const std::string_view text = std::string_view(peer.received).substr(HEADER_BYTES);
    if (auto handover = decode_handover(read_header(peer.received)->tag, text);
        handover && on_handover_)
        on_handover_(std::move(*handover));
    // The peer has sent its message and waits for this byte: its receive buffer has room.
    const char taken = 1;
    ::send(peer.socket.get(), &taken, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace kelmor::framework::single_instance
