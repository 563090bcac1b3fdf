#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmor::config {

// One file of the page: its path (with the leading "/") and its Brotli-packed bytes.
struct AssetEntry {
    std::string_view path;
    std::string_view packed;
};

enum class CspHashKind : std::uint8_t { script, style };

// A content-security-policy source expression such as "'sha256-...'", for a script or a style.
struct CspHash {
    CspHashKind kind;
    std::string_view source;
};

// The inline-code hashes of one HTML page.
struct PageHashes {
    std::string_view path;
    std::span<const CspHash> hashes;
};

// The page's files, Brotli-packed and compiled in, looked up by exact, case-sensitive path through
// a perfect hash fixed when the table is made. Every view the table holds (paths, packed bytes,
// hash texts) must outlive it; the compiled-in table's data is static.
class AssetTable {
  public:
    // `slots` maps (asset_hash(seed, path) % slots.size()) to an index into `entries`, or
    // no_slot; the packer computes seed and slots at build time.
    static constexpr std::uint8_t NO_SLOT = 0xff;
    AssetTable(std::span<const AssetEntry> entries, std::uint64_t seed,
               std::span<const std::uint8_t> slots, std::span<const CspHash> global_hashes,
               std::span<const PageHashes> page_hashes);

    // The same, with the perfect hash computed now (for tables made at run time, e.g. in tests).
    static AssetTable from_entries(std::span<const AssetEntry> entries,
                                   std::span<const CspHash> global_hashes,
                                   std::span<const PageHashes> page_hashes);

    // The table of dist/ that the build compiled into the program.
    static AssetTable embedded();

    // The plain bytes of the asset at exactly `path`, decoded anew; none when there is no such
    // asset or its packed bytes do not decode.
    std::optional<std::string> get(std::string_view path) const;

    // Every asset in table order, path and packed bytes.
    std::span<const AssetEntry> entries() const { return entries_; }

    // The policy hashes that apply to the HTML page at `path`: the global script hashes, then the
    // page's own hashes.
    std::vector<CspHash> page_hashes(std::string_view path) const;

  private:
    const AssetEntry* find(std::string_view path) const;

    std::span<const AssetEntry> entries_;
    std::uint64_t seed_;
    std::vector<std::uint8_t> slots_;
    std::span<const CspHash> global_hashes_;
    std::span<const PageHashes> page_hashes_;
};

}  // namespace kelmor::config
