/*
 * Keeps one running instance per user and identifier on POSIX systems. start() takes an exclusive
 * flock on a lock file in a private runtime folder, and whoever holds it binds a Unix socket next
 * to that file and serves hand-overs through HandoverListener. A start that finds the lock held
 * becomes a second start: it connects to that socket, sends the working folder and its arguments
 * framed with HANDOVER_TAG, waits for a single acknowledgement byte and returns null so the caller
 * can end. Any other failure yields a SingleInstance without a listener, so the program runs alone
 * and receives no hand-overs.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/utf8.hpp"
#include "framework/single_instance.hpp"
#include "framework/single_instance_listener_posix.hpp"
#include "framework/single_instance_socket_posix.hpp"

namespace kelmor::framework {
namespace {

using Clock = std::chrono::steady_clock;

void warn(const std::string& text) {
    std::fprintf(stderr, "kelmor single instance: %s\n", text.c_str());
}

std::string errno_text(int error) {
    return std::strerror(error);
}

// A folder only this user can enter: owned by us, no access for group or others, not a link.
bool private_folder(const std::string& path) {
    // lstat rather than stat, so a symbolic link is judged as itself and is never S_ISDIR, even
    // when it points to a folder.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // 077 covers every group and other permission bit, so a mode such as 0755 is refused just like
    // a folder owned by another user.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is a private folder, else /tmp/kelmor-<uid> (created 0700).
std::optional<std::string> runtime_folder() {
    // Only an absolute path counts; an empty or relative value falls through to the fallback.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        if (private_folder(xdg))
            return std::string(xdg);
    }
    const std::string fallback = "/tmp/kelmor-" + std::to_string(::geteuid());
    // EEXIST is accepted because the existing entry is then checked like a new one: another user's
    // folder or a link fails private_folder below.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        warn("cannot create " + fallback + ": " + errno_text(errno));
        return std::nullopt;
    }
    if (!private_folder(fallback)) {
        warn(fallback + " is not a private folder of this user");
        return std::nullopt;
    }
    return fallback;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, which the zeroed address supplies, so a path
    // exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Waits for `events` on fd until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so a remainder of 0.3 ms still polls for 1 ms instead of reporting a
        // time-out at zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        // An interrupted poll loops and recomputes the wait from the same deadline, so signals
        // never stretch the total wait.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short write
        // only drops what was sent and loops.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
        // Zero means the peer closed before all bytes arrived, which for the hand-over means the
        // listener dropped this sender without acknowledging it.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string current_folder() {
    // Starts at 4096 bytes and doubles on ERANGE; any other error gives an empty folder instead of
    // failing the hand-over.
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return base::utf8_lossy(buffer.c_str());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Second start: find the first instance's socket, hand the message over and wait until it has been
// taken. Every failure is only a warning: the second start ends all the same.
void hand_over(const std::string& socket_path, std::span<const std::string> args) {
    const auto address = socket_address(socket_path);
    if (!address)
        return warn("socket path too long: " + socket_path);
    base::UniqueFd connection;
    // Connects repeatedly because the first instance takes the lock before it binds the socket, so
    // a second start arriving between the two finds no socket yet or is refused.
    for (int attempt = 0; attempt < WINDOW_SEARCH_ATTEMPTS; ++attempt) {
        base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return warn("socket: " + errno_text(errno));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) ==
            0) {
            connection = std::move(fd);
            break;
        }
        std::this_thread::sleep_for(WINDOW_SEARCH_PAUSE);
    }
    if (!connection)
        return warn("no running instance answered at " + socket_path);
    // The credentials of the other end are checked before anything is written, so the command line
    // never goes to another user's socket.
    if (!single_instance::peer_is_this_user(connection.get()))
        return warn("the instance at " + socket_path + " belongs to another user");

    // One deadline covers writing the whole frame and reading the reply together, so after
    // connecting the second start waits at most HANDOVER_TIMEOUT.
    const auto deadline = Clock::now() + HANDOVER_TIMEOUT;
    char taken = 0;
    // The listener sends this byte after decoding and passing the message to its callback; keeping
    // this end open until then is what lets the listener tell a waiting sender from one that gave
    // up.
    if (!write_all(connection.get(),
                   single_instance::frame(HANDOVER_TAG, encode_handover(current_folder(), args)),
                   deadline) ||
        !read_exact(connection.get(), &taken, 1, deadline)) {
        warn("the running instance did not take the hand-over within " +
             std::to_string(HANDOVER_TIMEOUT.count()) + " ms (" + errno_text(errno) + ")");
    }
}

}  // namespace

// The lock descriptor holds the flock for as long as it stays open; socket_path is filled in even
// when listening failed.
struct SingleInstance::Impl {
    base::UniqueFd lock;
    std::string socket_path;
    std::unique_ptr<single_instance::HandoverListener> listener;

    // Unlinks only when a listener exists, since only then is the file this instance's socket.
    // Members are destroyed after this body, so the lock is still held while the file is removed.
    ~Impl() {
        if (listener)
            ::unlink(socket_path.c_str());
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

// -1 tells the main loop there is nothing to poll when no listener was opened.
int SingleInstance::handover_fd() const {
    return impl_->listener ? impl_->listener->fd() : -1;
}

void SingleInstance::take_handover() {
    if (impl_->listener)
        impl_->listener->serve();
}

void SingleInstance::set_message_deadline(std::chrono::milliseconds deadline) {
    if (impl_->listener)
        impl_->listener->set_message_deadline(deadline);
}

std::unique_ptr<SingleInstance> SingleInstance::start(std::string_view identifier,
                                                      std::span<const std::string> args,
                                                      HandoverCallback on_handover) {
    auto impl = std::make_unique<Impl>();
    const auto folder = runtime_folder();
    // Without a private folder there is neither lock nor socket: the caller gets an instance that
    // runs alone.
    if (!folder)
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    const SingleInstanceNames names = single_instance_names(identifier);
    const std::string lock_path = *folder + "/" + names.mutex;
    impl->socket_path = *folder + "/" + names.window_title;

    // O_NOFOLLOW refuses a link at the lock path; only the lock on the file matters, never its
    // content.
    impl->lock =
        base::UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!impl->lock) {
        warn("cannot open " + lock_path + ": " + errno_text(errno));
    } else if (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another process holds the lock; this start then hands over and
        // returns null, telling the caller to end.
        if (errno == EWOULDBLOCK) {
            hand_over(impl->socket_path, args);
            return nullptr;
        }
        // Any other lock error drops the descriptor, so this start runs alone without claiming the
        // socket.
        warn("cannot lock " + lock_path + ": " + errno_text(errno));
        impl->lock.reset();
    }
    if (!impl->lock)
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));

    // We hold the lock, so a socket file left by an instance that died is stale.
    const auto address = socket_address(impl->socket_path);
    // Non-blocking from the start, because the listener accepts from the main loop and must never
    // wait in accept4. The unlink that follows is needed since bind fails on an existing file.
    base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(impl->socket_path.c_str());
    if (!address || !socket ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(socket.get(), 8) != 0) {
        warn("cannot listen at " + impl->socket_path + ": " + errno_text(errno));
    } else if (auto listener = single_instance::HandoverListener::open(std::move(socket),
                                                                       std::move(on_handover));
               !listener) {
        // The bound file is removed here because Impl's destructor unlinks only when a listener
        // was kept.
        warn("cannot watch " + impl->socket_path + ": " + listener.error());
        ::unlink(impl->socket_path.c_str());
    } else {
        impl->listener = std::move(*listener);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

}  // namespace kelmor::framework
