// The rule that spaces the download's progress events, fed with chunks as a server may send them.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/download_progress.hpp"

namespace kelmor::network {
namespace {

std::vector<std::uint64_t> reports(std::uint64_t total, const std::vector<std::uint64_t>& chunks) {
    launcher::DownloadProgress progress(total);
    std::vector<std::uint64_t> at;
    for (const std::uint64_t chunk : chunks) {
        if (progress.count(chunk))
            at.push_back(progress.downloaded());
    }
    return at;
}

std::vector<std::uint64_t> pieces(std::uint64_t total, std::uint64_t piece) {
    std::vector<std::uint64_t> chunks(total / piece, piece);
    if (total % piece != 0)
        chunks.push_back(total % piece);
    return chunks;
}

TEST(DownloadProgress, ReportsEvery512KiBAndAtTheEnd) {
    struct Case {
        std::uint64_t total;
        std::vector<std::uint64_t> chunks;
        std::vector<std::uint64_t> expected;
    };
    const Case cases[] = {
        {1000000, pieces(1000000, 16384), {524288, 1000000}},
        {2097152, pieces(2097152, 16384), {524288, 1048576, 1572864, 2097152}},
        {100000, pieces(100000, 16384), {100000}},  // below one step: one event, at the end
        {524288, pieces(524288, 16384), {524288}},  // the step and the end coincide
        {524289, pieces(524289, 16384), {524288, 524289}},
        // Larger chunks: due once more than 524287 bytes came since the last report.
        {1200000, {300000, 300000, 300000, 300000}, {600000, 1200000}},
        {2000000, {524287, 1, 524287, 951425}, {524288, 2000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(reports(c.total, c.chunks), c.expected);
    }
}

TEST(DownloadProgress, ABodyThatEndsShortGetsNoFinalReport) {
    EXPECT_EQ(reports(1000000, pieces(999999, 16384)), std::vector<std::uint64_t>{524288});
}

}  // namespace
}  // namespace kelmor::network
