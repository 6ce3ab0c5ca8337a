/*
 * Turns the host text of a URL into its serialised form or a reason for refusal. A leading "["
 * leads to the IPv6 path whatever the scheme; otherwise hosts of non-special schemes are only
 * checked and escaped, while special ones are percent-decoded, lower-cased, checked and, when the
 * last label looks like a number, read as IPv4. Decoding comes before the checks, so an escape
 * cannot carry a forbidden character past them.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/url/ipv6_address.hpp>

#include "url/percent.hpp"

namespace url::host {

namespace {

using error::fail;
using HostResult = error::Result<std::string, std::string>;

// The length is given because the list begins with a NUL, at which a plain C string would end.
constexpr std::string_view forbidden_host = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

bool is_forbidden_host(char c) { return forbidden_host.find(c) != std::string_view::npos; }

// Applied after percent decoding, so a "%" seen here came from "%25" or from a malformed escape.
bool is_forbidden_domain(char c) {
    auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// Gives at least one part, so callers may use back() freely; "a.b." gives "a", "b" and an empty
// part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// One part of an IPv4 address: decimal, octal after a leading "0", or
// hexadecimal after "0x". Values past 2^32 are clamped, which is enough to
// refuse them.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        // A bare "0x" leaves no digits and so reads as 0.
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (digit >= radix) return std::nullopt;
        // The clamp keeps the product far from overflowing 64 bits however many digits follow, and
        // a clamped value stays at 2^33, above the limits parse_ipv4() checks.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
    }
    return value;
}

bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." is still treated as an address.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(std::string("invalid IPv4 address"));
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return fail(std::string("invalid IPv4 address"));
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail(std::string("invalid IPv4 address"));
    }
    // The last number fills all the bytes the earlier ones leave, 5 - n of them for n numbers. In
    // "192.168.257" it may use two bytes, so the limit is 65536 and the result is 192.168.1.1. The
    // check for more than four parts above keeps the shift in range.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail(std::string("invalid IPv4 address"));
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Lower-case hexadecimal pieces with the longest run of two or more zero
// pieces (the first of equal runs) written as "::".
std::string serialize_ipv6(const boost::urls::ipv6_address::bytes_type& bytes) {
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    int compress = -1;
    // Starts at 1 so that a single zero piece is never compressed; the strict comparison below
    // keeps the first of equal runs.
    int longest = 1;
    for (int i = 0; i < 8;) {
        int run = 0;
        while (i + run < 8 && pieces[i + run] == 0) ++run;
        if (run > longest) {
            longest = run;
            compress = i;
        }
        i += run > 0 ? run : 1;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == compress) {
            // After an earlier piece one ":" is already written, so a second completes the "::".
            // For 2001:db8:0:0:0:0:0:1 the run starts at 2, the index jumps to the last piece, and
            // the result is "[2001:db8::1]".
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        std::string piece;
        // The test for an empty piece makes a zero piece come out as "0"; other pieces get no
        // leading zeros.
        for (unsigned value = pieces[i]; value > 0 || piece.empty(); value >>= 4) {
            piece.insert(piece.begin(), digits[value & 0xF]);
        }
        out += piece;
        if (i != 7) out += ':';
    }
    return out + "]";
}

HostResult parse_ipv6(std::string_view input) {
    if (input.size() < 2 || input.back() != ']') return fail(std::string("invalid IPv6 address"));
    auto parsed = boost::urls::parse_ipv6_address(input.substr(1, input.size() - 2));
    if (!parsed) return fail(std::string("invalid IPv6 address"));
    return serialize_ipv6(parsed->to_bytes());
}

}  // namespace

HostResult parse(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') return parse_ipv6(input);
    if (!special) {
        for (char c : input) {
            if (is_forbidden_host(c)) return fail(std::string("invalid domain character"));
        }
        // No decoding here: an opaque host keeps its escapes and its letter case.
        return percent::encode(input, percent::c0_control);
    }
    auto domain = percent::decode(input);
    for (char& c : domain) {
        // Mapping of non-ASCII domains (IDNA) is not supported.
        if (static_cast<unsigned char>(c) >= 0x80) return fail(std::string("invalid international domain name"));
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (domain.empty()) return fail(std::string("empty host"));
    for (char c : domain) {
        if (is_forbidden_domain(c)) return fail(std::string("invalid domain character"));
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

}  // namespace url::host
