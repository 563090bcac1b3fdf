#pragma once
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken law ends the run like a crash, so that libFuzzer keeps the input that broke it.
#define FUZZ_LAW(condition) \
    ((condition) ? void(0) : ::kelmor::fuzz::law_broken(#condition, __FILE__, __LINE__))

namespace kelmor::fuzz {

[[noreturn]] inline void law_broken(const char* law, const char* file, int line) {
    std::fprintf(stderr, "law broken at %s:%d: %s\n", file, line, law);
    std::abort();
}

inline std::string_view text_of(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kelmor::fuzz
