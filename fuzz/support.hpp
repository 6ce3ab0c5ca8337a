#pragma once
// Pieces shared by the fuzz targets: the check that ends a run with a
// crash, the splitting of one input into the several texts a target reads,
// and the properties every masked run file must have.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "model/run.hpp"
#include "text/utf8.hpp"

namespace fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Texts within one input are separated by this byte (ASCII record separator),
// which the dictionaries name.
inline constexpr char separator = '\x1e';

// The first `count` texts of the input; missing ones are empty, and the last
// holds everything after the separator before it.
inline std::vector<std::string_view> parts(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        auto end = input.find(separator);
        if (end == std::string_view::npos) break;
        out.push_back(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

// The lines of the input, without their line feeds.
inline std::vector<std::string_view> lines(std::string_view input) {
    std::vector<std::string_view> out;
    while (!input.empty()) {
        auto end = input.find('\n');
        out.push_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return out;
}

// A text a user may see: valid UTF-8 and never empty.
inline void require_message(std::string_view text) { require(!text.empty() && text::utf8::is_valid(text)); }

// The run as the store writes it: masked, pretty, valid UTF-8, and read back
// to the same file.
inline void require_run_file(const model::Run& run) {
    auto file = json::to_pretty(mask::for_disk(run));
    require(text::utf8::is_valid(file));
    auto again = json::read_text<model::Run>(file);
    require(again.ok());
    require(json::to_pretty(*again) == file);
}

}  // namespace fuzz
