#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/handover.hpp"

namespace kelmor::framework {

// Called in the first instance for each hand-over, on the thread that created the facility, before
// the second start is answered.
using HandoverCallback = std::function<void(Handover)>;

// Unix socket only: how long a connected peer has to deliver its whole message, and how many peers
// are read at once (one more takes the place of the one that has waited longest).
inline constexpr std::chrono::milliseconds HANDOVER_MESSAGE_DEADLINE{2'000};
inline constexpr std::size_t HANDOVER_PEERS_AT_ONCE = 8;

// One running instance per user session. Windows: a named mutex and a hidden hand-over window that
// takes WM_COPYDATA. Elsewhere: an flock'ed lock file and a Unix-domain socket in the user's
// runtime folder, carrying the same tag, length and text.
class SingleInstance {
  public:
    // Makes this process the first instance and returns its facility, or, when another instance
    // runs, hands `args` and the working folder over to it and returns nullptr (the caller then
    // ends with exit status 0). Problems along the way are warned about on stderr and never stop
    // the start.
    static std::unique_ptr<SingleInstance> start(std::string_view identifier,
                                                 std::span<const std::string> args,
                                                 HandoverCallback on_handover);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The descriptor that becomes readable whenever the hand-over needs attention (-1 on Windows,
    // where the thread's message loop delivers hand-overs to the window), and its handler, which
    // never blocks: it takes what has arrived and hands over only complete messages.
    int handover_fd() const;
    void take_handover();

    // Replaces HANDOVER_MESSAGE_DEADLINE for peers that connect from now on (Unix socket only; a
    // WM_COPYDATA message arrives whole).
    void set_message_deadline(std::chrono::milliseconds deadline);

    struct Impl;

  private:
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelmor::framework
