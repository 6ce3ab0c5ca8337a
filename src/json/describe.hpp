#pragma once
// How values are spelled inside messages, and the shortest form of a float.
// Texts inside messages are quoted by text::quote_debug.

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// The shortest decimal form that reads back to the same double: "1.5", "1.0",
// "1e20", "1.234e-7", "0.001". Never fails; non-finite values give NaN/inf.
std::string format_float(double value);

// Descriptions of a found value in "invalid type" and "invalid value" texts.
std::string describe_unsigned(std::uint64_t value);   // integer `5`
std::string describe_signed(std::int64_t value);      // integer `-1`
std::string describe_float(double value);             // floating point `1.5`
std::string describe_bool(bool value);                // boolean `true`
std::string describe_string(std::string_view value);  // string "x"

}  // namespace json
