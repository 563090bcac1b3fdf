/*
 * Holds the compiled-in assets as Brotli-packed views and looks a path up through a precomputed
 * perfect hash. The seed and slot vector send a path's hash to at most one entry index, and find()
 * confirms that the stored path equals the request before get() decodes it. Decoding runs anew on
 * every get() through fixed 4096-byte buffers, so no decoded text is kept between calls.
 * from_entries() computes the seed and slots at run time through find_perfect_hash. page_hashes()
 * joins the global policy hashes with those listed for one page.
 */
#include "config/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "config/asset_hash.hpp"

namespace kelmor::config {
namespace {

// Size of each staging buffer. A 10000-byte packed stream is fed to the decoder in chunks of 4096,
// 4096 and 1808 bytes.
constexpr std::size_t BUFFER_SIZE = 4096;

// Lets unique_ptr destroy the decoder on every return path of decode().
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes the whole Brotli stream through fixed input and output buffers; none on any error or
// when the stream does not end with the input.
std::optional<std::string> decode(std::string_view packed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string plain;
    // The packed size is only a lower guess for the plain size; append grows the string past it as
    // needed.
    plain.reserve(packed.size());
    std::array<std::uint8_t, BUFFER_SIZE> input;
    std::array<std::uint8_t, BUFFER_SIZE> output;
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();
    for (;;) {
        // Refill only once the decoder has taken the whole previous chunk, because next_in still
        // points into the buffer until then.
        if (available_in == 0 && consumed < packed.size()) {
            const std::size_t n = std::min(BUFFER_SIZE, packed.size() - consumed);
            std::copy_n(packed.data() + consumed, n, reinterpret_cast<char*>(input.data()));
            consumed += n;
            available_in = n;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Keep whatever the decoder wrote this round, including on the round that ends the loop.
        plain.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Success with bytes still in the buffer, or with packed bytes not yet copied,
                // means the stream ended before the data did.
                if (available_in != 0 || consumed != packed.size()) {
                    return std::nullopt;  // bytes after the end of the stream
                }
                return plain;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The decoder asks for more, but every packed byte has already been handed over.
                if (consumed == packed.size()) {
                    return std::nullopt;  // stream cut short
                }
                break;
            // The output buffer filled up; loop again with an empty one and the same pending
            // input.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::uint64_t seed,
                       std::span<const std::uint8_t> slots, std::span<const CspHash> global_hashes,
                       std::span<const PageHashes> page_hashes)
    : entries_(entries),
      seed_(seed),
      slots_(slots.empty() ? std::vector<std::uint8_t>{NO_SLOT}
                           : std::vector<std::uint8_t>(slots.begin(), slots.end())),
      global_hashes_(global_hashes),
      page_hashes_(page_hashes) {}

AssetTable AssetTable::from_entries(std::span<const AssetEntry> entries,
                                    std::span<const CspHash> global_hashes,
                                    std::span<const PageHashes> page_hashes) {
    std::vector<std::string_view> paths;
    for (const auto& entry : entries) {
        paths.push_back(entry.path);
    }
    auto hash = find_perfect_hash(paths);
    if (!hash) {
        throw std::invalid_argument("asset paths have no perfect hash (repeated path?)");
    }
    return AssetTable(entries, hash->seed, hash->slots, global_hashes, page_hashes);
}

const AssetEntry* AssetTable::find(std::string_view path) const {
    // The hash yields a slot for any string, so the slot is range-checked and the stored path
    // compared; a path that only collides with an asset gets nullptr.
    const std::uint8_t slot = slots_[asset_hash(seed_, path) % slots_.size()];
    if (slot == NO_SLOT || slot >= entries_.size() || entries_[slot].path != path) {
        return nullptr;
    }
    return &entries_[slot];
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decode(entry->packed);
}

std::vector<CspHash> AssetTable::page_hashes(std::string_view path) const {
    std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
    for (const auto& page : page_hashes_) {
        // Only the first page entry with this exact path is added; an unknown path gets the global
        // hashes alone.
        if (page.path == path) {
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
            break;
        }
    }
    return hashes;
}

}  // namespace kelmor::config
