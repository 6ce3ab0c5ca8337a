#pragma once
// The complete contents that the crash test's writer puts into its file, one
// per write number, so that any file found afterwards can be told whole or not.

#include <cstdint>
#include <optional>
#include <string>

namespace test_generations {

// About 2 MB: a line naming n, then one of two patterns of two lengths, so a
// file mixing two writes, or cut short, never equals any write's contents.
inline std::string contents(std::uint64_t n) {
    std::string out = "generation " + std::to_string(n) + "\n";
    const std::size_t header = out.size();
    const bool odd = n % 2 == 1;
    out.resize(odd ? 2'100'000 : 2'000'000);
    const std::size_t seed = odd ? 0x5A : 0xA5;
    for (std::size_t i = header; i < out.size(); ++i) out[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return out;
}

// The write number whose complete contents `bytes` are, or nothing.
inline std::optional<std::uint64_t> generation_of(const std::string& bytes) {
    const std::string prefix = "generation ";
    if (bytes.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    auto end = bytes.find('\n');
    if (end == std::string::npos || end == prefix.size() || end > prefix.size() + 20) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = prefix.size(); i < end; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
    }
    if (bytes != contents(n)) return std::nullopt;
    return n;
}

}  // namespace test_generations
