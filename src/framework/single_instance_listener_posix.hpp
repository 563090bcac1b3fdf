#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "framework/single_instance.hpp"
#include "framework/single_instance_socket_posix.hpp"

namespace kelmor::framework::single_instance {

// The first instance's end of the socket, served from the main loop without ever blocking it: each
// serve() takes the peers and bytes that have arrived. Only a complete message of at most
// MAX_HANDOVER_BYTES reaches the callback; a peer that announces more, that has not delivered its
// message within the deadline or that makes room for a newer one is dropped.
class HandoverListener {
  public:
    // `listener`: a bound, listening, non-blocking socket.
    static std::expected<std::unique_ptr<HandoverListener>, std::string> open(
        base::UniqueFd listener, HandoverCallback on_handover);

    // Readable whenever serve() has something to do.
    int fd() const { return events_.get(); }
    void serve();
    void set_message_deadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        base::UniqueFd socket;
        Clock::time_point deadline;
        std::string received;
    };

    HandoverListener(base::UniqueFd listener, base::UniqueFd events, base::UniqueFd timer,
                     HandoverCallback on_handover);
    void accept_waiting();
    void wake_at_next_deadline();
    void hand_over(const Peer& peer);

    base::UniqueFd listener_;
    base::UniqueFd events_;  // epoll over the listener, the timer and every peer
    base::UniqueFd timer_;
    HandoverCallback on_handover_;
    std::chrono::milliseconds deadline_ = HANDOVER_MESSAGE_DEADLINE;
    std::vector<Peer> peers_;  // oldest first
};

}  // namespace kelmor::framework::single_instance
