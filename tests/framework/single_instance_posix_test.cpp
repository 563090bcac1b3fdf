#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "framework/single_instance.hpp"
#include "framework/single_instance_socket_posix.hpp"

namespace kelmor::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest the main loop may stand still while peers misbehave.
constexpr auto MAIN_LOOP_PAUSE_LIMIT = 250ms;

// A first instance served from the GLib main loop as the program serves it, with a 10 ms ticker
// that records the longest pause of the loop while the test runs it.
class ServedFirstInstance {
  public:
    explicit ServedFirstInstance(std::string_view identifier)
        : instance(
              SingleInstance::start(identifier, std::vector<std::string>{"first"},
                                    [this](Handover h) { received.push_back(std::move(h)); })) {
        if (!instance || instance->handover_fd() < 0)
            return;
        watch_ = g_unix_fd_add(instance->handover_fd(), G_IO_IN, on_ready, instance.get());
        ticker_ = g_timeout_add(10, on_tick, this);
    }
    ~ServedFirstInstance() {
        if (watch_)
            g_source_remove(watch_);
        if (ticker_)
            g_source_remove(ticker_);
    }
    ServedFirstInstance(const ServedFirstInstance&) = delete;
    ServedFirstInstance& operator=(const ServedFirstInstance&) = delete;

    bool serving() const { return watch_ != 0; }

    // Runs the loop until `done` holds or `limit` has passed; whether `done` held.
    bool run_until(const std::function<bool()>& done, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        last_tick_ = Clock::now();
        while (!done() && Clock::now() < end)
            g_main_context_iteration(nullptr, TRUE);
        note_pause();
        return done();
    }
    void run_for(Clock::duration time) {
        run_until([] { return false; }, time);
    }
    // One turn of the loop, without waiting when nothing is due.
    void turn() {
        last_tick_ = Clock::now();
        g_main_context_iteration(nullptr, FALSE);
        note_pause();
    }

    Clock::duration longest_pause() const { return longest_pause_; }

    std::unique_ptr<SingleInstance> instance;
    std::vector<Handover> received;

  private:
    static gboolean on_ready(gint, GIOCondition, gpointer data) {
        static_cast<SingleInstance*>(data)->take_handover();
        return G_SOURCE_CONTINUE;
    }
    static gboolean on_tick(gpointer data) {
        static_cast<ServedFirstInstance*>(data)->note_pause();
        return G_SOURCE_CONTINUE;
    }
    void note_pause() {
        const auto now = Clock::now();
        longest_pause_ = std::max(longest_pause_, now - last_tick_);
        last_tick_ = now;
    }

    guint watch_ = 0;
    guint ticker_ = 0;
    Clock::time_point last_tick_ = Clock::now();
    Clock::duration longest_pause_{};
};

// Each test gets its own runtime folder and application identifier.
class SingleInstancePosix : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelmor-si-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        runtime = pattern;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        identifier = "test.kelmor." + std::to_string(getpid()) + "." +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override { fs::remove_all(runtime); }

    // Runs a second start in a child process (in `cwd`) and returns the child's pid; the child
    // exits 0 when the start handed over, 1 when it became a first instance itself.
    pid_t second_start(std::vector<std::string> args, const fs::path& cwd) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(2);
            const auto instance = SingleInstance::start(identifier, args, nullptr);
            _exit(instance ? 1 : 0);
        }
        return child;
    }

    static int exit_status(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A real second start hands `args` over to `first` promptly, and the first instance's loop
    // never stood still for long.
    void expect_hand_over(ServedFirstInstance& first, const std::vector<std::string>& args,
                          const fs::path& cwd) {
        const std::size_t before = first.received.size();
        const auto started = Clock::now();
        const pid_t child = second_start(args, cwd);
        ASSERT_TRUE(first.run_until([&] { return first.received.size() > before; }, 15s));
        EXPECT_LT(Clock::now() - started, 1s);
        EXPECT_EQ(exit_status(child), 0);
        ASSERT_EQ(first.received.size(), before + 1);
        EXPECT_EQ(first.received.back().cwd, cwd.string());
        EXPECT_EQ(first.received.back().args, args);
        EXPECT_LT(first.longest_pause(), MAIN_LOOP_PAUSE_LIMIT);
    }

    // A peer connected to the first instance's socket; connecting waits for the loop to take
    // earlier peers off the queue.
    base::UniqueFd connect_peer(ServedFirstInstance& first, bool blocking) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime / (identifier + "-siw")).string();
        std::memcpy(address.sun_path, path.data(), path.size());
        base::UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const auto end = Clock::now() + 30s;
        while (connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
               0) {
            if (errno != EAGAIN || Clock::now() > end) {
                ADD_FAILURE() << "connect: " << std::strerror(errno);
                return base::UniqueFd();
            }
            first.turn();
        }
        if (blocking)
            fcntl(peer.get(), F_SETFL, fcntl(peer.get(), F_GETFL) & ~O_NONBLOCK);
        return peer;
    }

    // Whether the first instance has closed its end (with a reset when it left bytes unread).
    static bool dropped(const base::UniqueFd& peer) {
        char byte;
        const ssize_t n = recv(peer.get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    fs::path runtime;
    std::string identifier;
    const std::vector<std::string> args = {"kelmor-launcher", "--product", "quib"};
};

TEST_F(SingleInstancePosix, SecondStartHandsItsCommandLineOver) {
    ServedFirstInstance first(identifier);
    ASSERT_TRUE(first.serving());
    EXPECT_TRUE(fs::exists(runtime / (identifier + "-sim")));
    EXPECT_TRUE(fs::is_socket(runtime / (identifier + "-siw")));

    const fs::path cwd = runtime / "w\xC3\xBC|d";
    fs::create_directory(cwd);
    expect_hand_over(first, {"kelmor-launcher", "--product", "quib", "a|b", ""}, cwd);
}

TEST_F(SingleInstancePosix, SilentPeersHoldUpNeitherTheLoopNorAHandOver) {
    ServedFirstInstance first(identifier);
    ASSERT_TRUE(first.serving());
    std::vector<base::UniqueFd> silent;
    for (std::size_t i = 0; i < HANDOVER_PEERS_AT_ONCE + 3; ++i)
        silent.push_back(connect_peer(first, false));
    first.run_for(300ms);
    EXPECT_LT(first.longest_pause(), MAIN_LOOP_PAUSE_LIMIT);
    // Still well within their deadline: the last peers are still being waited for.
    EXPECT_FALSE(dropped(silent.back()));
    expect_hand_over(first, args, runtime);
}

TEST_F(SingleInstancePosix, AHeaderAnnouncingTooLongATextIsDroppedUnread) {
    for (const std::uint32_t announced :
         {std::uint32_t(MAX_HANDOVER_BYTES + 1), std::uint32_t(0xFFFF'FFFF)}) {
        SCOPED_TRACE(announced);
        ServedFirstInstance first(identifier);
        ASSERT_TRUE(first.serving());
        base::UniqueFd peer = connect_peer(first, true);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);

        // The peer pushes 256 MiB behind its header for as long as it is let.
        std::atomic<std::size_t> pushed = 0;
        std::atomic<bool> cut_off = false;
        std::jthread pusher([&] {
            std::string header = single_instance::frame(HANDOVER_TAG, "");
            for (int i = 0; i < 4; ++i)
                header[8 + i] = static_cast<char>((announced >> (8 * i)) & 0xFF);
            const std::string chunk(1 << 20, 'x');
            if (send(peer.get(), header.data(), header.size(), MSG_NOSIGNAL) < 0)
                return cut_off.store(true);
            for (int i = 0; i < 256; ++i) {
                for (std::size_t sent = 0; sent < chunk.size();) {
                    const ssize_t n =
                        send(peer.get(), chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        return cut_off.store(true);
                    sent += static_cast<std::size_t>(n);
                    pushed += static_cast<std::size_t>(n);
                }
            }
        });
        const auto started = Clock::now();
        // At once, not only at the message deadline.
        EXPECT_TRUE(first.run_until([&] { return cut_off.load(); }, 5s));
        EXPECT_LT(Clock::now() - started, HANDOVER_MESSAGE_DEADLINE / 2);
        pusher.join();
        // No more than the socket buffers hold.
        EXPECT_LT(pushed.load(), std::size_t(8) << 20);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB";
        EXPECT_TRUE(first.received.empty());
        expect_hand_over(first, args, runtime);
    }
}

TEST_F(SingleInstancePosix, AStalledHalfMessageIsDroppedAtTheDeadline) {
    ServedFirstInstance first(identifier);
    ASSERT_TRUE(first.serving());
    constexpr auto deadline = 200ms;
    first.instance->set_message_deadline(deadline);

    base::UniqueFd peer = connect_peer(first, false);
    const std::string message = single_instance::frame(HANDOVER_TAG, encode_handover("/w", args));
    const std::size_t half = message.size() / 2;
    ASSERT_EQ(send(peer.get(), message.data(), half, MSG_NOSIGNAL), ssize_t(half));
    const auto started = Clock::now();
    ASSERT_TRUE(first.run_until([&] { return dropped(peer); }, 5s));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, deadline);
    EXPECT_LT(waited, deadline + 300ms);

    // Its second half comes too late: the partial message never counts.
    send(peer.get(), message.data() + half, message.size() - half, MSG_NOSIGNAL);
    first.run_for(100ms);
    EXPECT_TRUE(first.received.empty());
    expect_hand_over(first, args, runtime);
}

TEST_F(SingleInstancePosix, NextStartIsFirstOnceTheFirstHasEnded) {
    auto first = SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    first.reset();
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-siw")));
    EXPECT_EQ(exit_status(second_start({"again"}, runtime)), 1);
}

TEST_F(SingleInstancePosix, GivesUpAfterTheSearchWhenNobodyListens) {
    // A first instance that holds the lock but never opened its socket.
    const fs::path lock = runtime / (identifier + "-sim");
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exit_status(second_start({"second"}, runtime)), 0);
    // 40 attempts with a 25 ms pause after each.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    close(fd);
}

TEST_F(SingleInstancePosix, IgnoresARuntimeFolderOthersCanEnter) {
    ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    const auto first =
        SingleInstance::start(identifier, std::vector<std::string>{"first"}, nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(fs::exists(runtime / (identifier + "-sim")));
    const fs::path fallback = "/tmp/kelmor-" + std::to_string(geteuid());
    EXPECT_TRUE(fs::is_socket(fallback / (identifier + "-siw")));
    struct stat info {};
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::remove(fallback / (identifier + "-sim"));
}

}  // namespace
}  // namespace kelmor::framework
