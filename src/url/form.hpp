#pragma once
// application/x-www-form-urlencoded, as browsers write and read it: the form
// bodies of back-channel requests and the queries of redirects.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url::form {

using PairView = std::pair<std::string_view, std::string_view>;
using Pair = std::pair<std::string, std::string>;

// The byte serialiser: ASCII letters, digits and "*-._" stay, a space becomes
// "+", every other byte "%" and two upper-case hexadecimal digits.
void append_encoded(std::string& out, std::string_view bytes);
std::size_t encoded_size(std::string_view bytes);
std::string encode(std::string_view bytes);

// "name=value" pairs joined by "&"; no pairs give the empty text. The result
// is allocated once at its final size, so a caller that wipes it after use
// leaves no stray copy of a secret value behind.
std::string serialize(std::span<const PairView> pairs);

// Splits at "&" (skipping empty pieces) and at the first "=", turns "+" into
// a space, decodes percent escapes and replaces invalid UTF-8 by U+FFFD.
std::vector<Pair> parse(std::string_view input);

}  // namespace url::form
