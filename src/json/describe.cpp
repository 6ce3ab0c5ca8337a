/*
 * Spells values for messages. format_float takes the shortest round-trip digits from std::to_chars
 * and places the decimal point itself, and the describe functions wrap the result with the name of
 * the kind.
 */
#include "json/describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/quote.hpp"

namespace json {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    // signbit also sees the sign of negative zero, which gives "-0.0"; from here on only the
    // magnitude is formatted.
    if (std::signbit(value)) out += '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0) return out + "0.0";

    // Shortest round-trip digits and their decimal exponent.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    // atoi accepts the sign and leading zeros that to_chars writes: "+20" gives 20, "-07" gives
    // -7.
    int sci_exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    const int length = static_cast<int>(digits.size());
    const int kk = sci_exponent + 1;  // 10^(kk-1) <= value < 10^kk
    // The magnitude equals digits times 10^k: 12.5 has digits 125, kk 2 and k -1.
    const int k = kk - length;
    // Whole numbers: 1200 has digits 12, kk 4 and k 2, giving "1200.0". 1e16 has kk 17 and falls
    // through to the exponent form.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 125 with kk 2 gives "12.5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.001 has digits 1 and kk -2, so two zeros follow the point. 0.00001 (kk -4) is the last
        // power of ten written this way.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // One digit stands before the point, so the exponent is kk - 1: 1234 with kk -6 gives
        // "1.234e-7".
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) { return "floating point `" + format_float(value) + "`"; }
std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string describe_string(std::string_view value) { return "string " + text::quote_debug(value); }

}  // namespace json
