#pragma once
// Splitting text into lines.

#include <string_view>
#include <vector>

namespace text {

// Lines end at a line feed, with a carriage return before it dropped; a
// final line feed starts no further line, and empty text has no line.
inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace text
