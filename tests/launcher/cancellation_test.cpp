// A download whose task is dropped in the middle of the body: the file is closed, the request and
// its connection are released, and once the client and the runtime are gone no thread is left.
#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "launcher/download.hpp"
#include "network_fixture.hpp"

namespace kelmor::network {
namespace {

namespace fs = std::filesystem;
using testing::TestUpdateServer;

constexpr std::string_view SERVER_PATH = "/kelmorquib/KelmorQUIB_1.0.0_x64-setup.exe";

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DroppedDownload : public ::testing::Test {
  protected:
    DroppedDownload() {
        // The body stalls after 1 MiB, long enough for the test to drop the task there.
        server.put(SERVER_PATH, std::string(4 << 20, 'k'));
        server.fault(SERVER_PATH, {{"pause_after", 1 << 20}, {"pause_seconds", 15}});
    }

    catalog::Package package() const {
        return catalog::Package{*base::SemVer::parse("1.0.0"), 4 << 20, std::string(64, '0')};
    }

    asio::awaitable<base::Result<void>> start(testing::TestApp& app, HttpClient& client) {
        return launcher::download_package(app, client, machine::system_machine(),
                                          catalog::Product::quib, package(), installer(),
                                          server.base_url());
    }

    bool underway(testing::TestApp& app) {
        return eventually([&] { return !app.recorded().events().empty(); });
    }

    fs::path installer() const { return folder.path() / "setup.exe"; }

    const std::size_t threads_before = testing::thread_count();
    TestUpdateServer server;
    testing::TempDir folder;
};

TEST_F(DroppedDownload, ACancelledTaskReleasesFileAndRequest) {
    {
        testing::TestApp app;
        auto client = HttpClient::create(testing::test_pki().ca_pem).value();
        const std::size_t sockets_before = testing::open_sockets();

        auto strand = asio::make_strand(app.runtime().workers());
        asio::cancellation_signal cancel;
        auto result = asio::co_spawn(strand, start(app, *client),
                                     asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        ASSERT_TRUE(underway(app));
        asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
        EXPECT_THROW(result.get(), std::system_error);

        EXPECT_TRUE(eventually([&] { return !testing::open_here(installer()); }));
        EXPECT_TRUE(eventually([&] { return testing::open_sockets() == sockets_before; }))
            << "the connection of the dropped request is closed";
        EXPECT_TRUE(fs::exists(installer())) << "the partial file stays for the caller";
    }
    EXPECT_TRUE(eventually([&] { return testing::thread_count() == threads_before; }));
}

TEST_F(DroppedDownload, ARuntimeThatStopsDropsTheTaskAndItsResources) {
    auto client = HttpClient::create(testing::test_pki().ca_pem).value();
    const std::size_t sockets_before = testing::open_sockets();
    {
        testing::TestApp app;
        asio::co_spawn(app.runtime().workers(), start(app, *client), asio::detached);
        ASSERT_TRUE(underway(app));
    }  // the runtime stops with the task suspended in the middle of the body
    EXPECT_TRUE(eventually([&] { return !testing::open_here(installer()); }));
    EXPECT_TRUE(eventually([&] { return testing::open_sockets() == sockets_before; }));
    client.reset();
    EXPECT_TRUE(eventually([&] { return testing::thread_count() == threads_before; }));
}

// Reads the body to its end; counts itself in `reading` once the first piece has arrived.
asio::awaitable<void> read_body(HttpClient& client, std::string url, std::atomic<int>& reading) {
    auto response = co_await client.get(std::move(url));
    if (!response)
        co_return;
    bool counted = false;
    while (auto chunk = co_await response->next_chunk()) {
        if (!*chunk)
            break;
        if (!counted)
            ++reading;
        counted = true;
    }
}

// Many tasks wait on bodies that arrive in small pieces, so that the network thread wakes one task
// after the other while the runtime stops and drops them.
TEST(StoppedRuntime, DropsTasksThatTheNetworkThreadIsWaking) {
    constexpr int TASKS = 12;
    TestUpdateServer server;
    server.put("/trickle", std::string(256 << 10, 't'));
    server.fault("/trickle", {{"chunk_size", 256}, {"trickle_seconds", 20}});
    auto client = HttpClient::create(testing::test_pki().ca_pem).value();
    const std::size_t sockets_before = testing::open_sockets();
    std::atomic<int> reading = 0;
    {
        testing::TestApp app;
        for (int i = 0; i < TASKS; ++i)
            asio::co_spawn(app.runtime().workers(),
                           read_body(*client, server.base_url() + "/trickle", reading),
                           asio::detached);
        ASSERT_TRUE(eventually([&] { return reading == TASKS; }));
    }
    EXPECT_TRUE(eventually([&] { return testing::open_sockets() == sockets_before; }));
}

}  // namespace
}  // namespace kelmor::network
