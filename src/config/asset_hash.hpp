#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The perfect hash of the asset table, shared by the build-time packer and the run-time lookup.
namespace kelmor::config {

// FNV-1a over the path, started from a seed.
constexpr std::uint64_t asset_hash(std::uint64_t seed, std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ seed;
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<std::uint8_t> slots;  // slot -> entry index, 0xff for an empty slot
};

// Finds a seed for which every path lands in a slot of its own, in a table twice the number of
// paths (at least one slot). Paths must be distinct and fewer than 255.
inline std::optional<PerfectHash> find_perfect_hash(std::span<const std::string_view> paths) {
    if (paths.size() >= 0xff) {
        return std::nullopt;
    }
    const std::size_t size = paths.empty() ? 1 : paths.size() * 2;
    for (std::uint64_t seed = 0; seed < 1'000'000; ++seed) {
        PerfectHash result{seed, std::vector<std::uint8_t>(size, 0xff)};
        bool collided = false;
        for (std::size_t i = 0; i < paths.size() && !collided; ++i) {
            auto& slot = result.slots[asset_hash(seed, paths[i]) % size];
            collided = slot != 0xff;
            slot = static_cast<std::uint8_t>(i);
        }
        if (!collided) {
            return result;
        }
    }
    return std::nullopt;
}

}  // namespace kelmor::config
