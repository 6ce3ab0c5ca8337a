#pragma once
// How a text is quoted inside a message: in double quotes, with what would
// hide or break the message escaped.

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace text {

// The text in double quotes with quotes, backslashes and control characters
// escaped by a backslash (\t, \r, \n, \0, otherwise \u{hex}).
std::string quote_debug(std::string_view text);

// A path or id as messages show it: as quote_debug does, and bytes that are
// not UTF-8 as \xNN.
std::string quoted_form(std::string_view text);
// Only for a path itself: texts convert to both.
template <class Path>
requires std::same_as<Path, std::filesystem::path> std::string quoted_form(const Path& path) {
    return quoted_form(std::string_view(path.native()));
}

}  // namespace text
