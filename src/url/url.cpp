/*
 * Parses absolute URLs into their components and writes them back as text. Parsing cleans the
 * input, reads the scheme, cuts off the fragment and then the query, and only then splits what is
 * left into authority and path; the scheme's entry in the special table steers most of these
 * steps. The components are stored already encoded, so href() only joins them, and comparing two
 * URLs compares that joined text.
 */
#include "url/url.hpp"

#include <array>
#include <utility>
#include <vector>

#include "error/try.hpp"
#include "text/ascii.hpp"
#include "url/host.hpp"
#include "url/percent.hpp"

namespace url {

namespace {

using error::fail;

struct Special {
    std::string_view scheme;
    std::optional<std::uint16_t> port;
};

constexpr std::array<Special, 6> special_schemes{
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// The pointer leads into a constant table, so it stays valid; null means the scheme is not
// special, and callers also use it as a yes or no. The comparison is exact, so the scheme must be
// lower-cased first.
const Special* find_special(std::string_view scheme) {
    for (const auto& special : special_schemes) {
        if (special.scheme == scheme) return &special;
    }
    return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing controls and spaces go; tabs and line breaks anywhere
// go too, as a browser drops them from a pasted address.
std::string clean_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

bool is_separator(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Escaped dots count as dots, otherwise "%2e%2e" would survive as an ordinary segment and the path
// would not be fully resolved.
bool is_single_dot(std::string_view segment) {
    return segment == "." || text::ascii::equals_ignore_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || text::ascii::equals_ignore_case(segment, ".%2e") ||
           text::ascii::equals_ignore_case(segment, "%2e.") || text::ascii::equals_ignore_case(segment, "%2e%2e");
}

// The path of a hierarchical URL as its segments, dot segments resolved.
std::vector<std::string> parse_segments(std::string_view path, bool special) {
    std::vector<std::string> segments;
    if (path.empty()) {
        // parse() writes a "/" before each segment, so one empty segment makes the path "/", while
        // no segments leave it empty.
        if (special) segments.emplace_back();
        return segments;
    }
    if (is_separator(path.front(), special)) path.remove_prefix(1);
    while (true) {
        std::size_t end = 0;
        while (end < path.size() && !is_separator(path[end], special)) ++end;
        auto segment = path.substr(0, end);
        bool last = end == path.size();
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is dropped: "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves a trailing slash: "/a/b/.." gives "a" and an empty
            // segment, hence "/a/".
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent::encode(segment, percent::path));
        }
        if (last) return segments;
        path.remove_prefix(end + 1);
    }
}

struct Authority {
    std::string username;
    std::string password;
    std::string host;
    std::optional<std::uint16_t> port;
};

error::Result<Authority, std::string> parse_authority(std::string_view text, const Special* special) {
    Authority authority;
    // The last "@" ends the user information; earlier ones belong to it and are escaped, so
    // "a@b@host" has the username "a%40b".
    auto at = text.rfind('@');
    if (at != std::string_view::npos) {
        auto userinfo = text.substr(0, at);
        // The first colon splits name from password; later ones stay in the password as "%3A".
        auto colon = userinfo.find(':');
        authority.username = percent::encode(userinfo.substr(0, colon), percent::userinfo);
        if (colon != std::string_view::npos) {
            authority.password = percent::encode(userinfo.substr(colon + 1), percent::userinfo);
        }
        text.remove_prefix(at + 1);
        if (text.empty()) return fail(std::string("empty host"));
    }
    // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" only the one after "]"
    // starts the port.
    bool in_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && colon == std::string_view::npos; ++i) {
        if (text[i] == '[') in_brackets = true;
        if (text[i] == ']') in_brackets = false;
        if (text[i] == ':' && !in_brackets) colon = i;
    }
    auto host_text = text.substr(0, colon);
    if (host_text.empty()) {
        if (special || colon != std::string_view::npos) return fail(std::string("empty host"));
    } else {
        authority.host = TRY(host::parse(host_text, special != nullptr));
    }
    if (colon != std::string_view::npos) {
        auto digits = text.substr(colon + 1);
        std::uint32_t value = 0;
        for (char c : digits) {
            if (!is_digit(c)) return fail(std::string("invalid port number"));
            value = value * 10 + (c - '0');
            // Checked after each digit, so `value` cannot overflow however long the digits run.
            if (value > 65535) return fail(std::string("invalid port number"));
        }
        if (!digits.empty() && !(special && special->port == value)) {
            authority.port = static_cast<std::uint16_t>(value);
        }
    }
    return authority;
}

}  // namespace

error::Result<Url, std::string> parse(std::string_view raw) {
    // Owns the bytes that `rest` and the views cut from it point into, so it must outlive them.
    const std::string input = clean_input(raw);
    std::string_view rest = input;

    std::size_t scheme_end = 0;
    if (!rest.empty() && is_alpha(rest.front())) {
        scheme_end = 1;
        while (scheme_end < rest.size() &&
               (is_alpha(rest[scheme_end]) || is_digit(rest[scheme_end]) || rest[scheme_end] == '+' ||
                rest[scheme_end] == '-' || rest[scheme_end] == '.')) {
            ++scheme_end;
        }
    }
    // Without a leading letter, or without a ":" right after the scheme characters, there is no
    // scheme, as in "//host/x".
    if (scheme_end == 0 || scheme_end == rest.size() || rest[scheme_end] != ':') {
        return fail(std::string("relative URL without a base"));
    }
    Url url;
    for (char c : rest.substr(0, scheme_end)) url.scheme_ += text::ascii::to_lower(c);
    rest.remove_prefix(scheme_end + 1);
    const Special* special = find_special(url.scheme_);

    // The fragment runs from the first "#", the query from the first "?" before it.
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        // The fragment is cut off before the query is looked for, so the "?" in "#a?b" stays in
        // the fragment. A "#" with nothing after it gives an empty fragment, not an absent one,
        // and href() writes it back.
        url.fragment_ = percent::encode(rest.substr(hash + 1), percent::fragment);
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query_ = percent::encode(rest.substr(question + 1), special ? percent::special_query : percent::query);
        rest = rest.substr(0, question);
    }

    bool is_file = special && special->scheme == "file";
    // For special schemes, file included, a backslash counts as a slash here.
    bool two_slashes = rest.size() >= 2 && is_separator(rest[0], special) && is_separator(rest[1], special);
    if (special && !is_file) {
        // Browsers take "http:host", "http:/host" and "http:\\\\host" alike.
        std::size_t start = 0;
        while (start < rest.size() && is_separator(rest[start], true)) ++start;
        rest.remove_prefix(start);
    } else if (two_slashes) {
        rest.remove_prefix(2);
    }

    if ((special && !is_file) || two_slashes) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end], special)) ++end;
        auto authority_text = rest.substr(0, end);
        // `rest` keeps its leading separator, which parse_segments() strips.
        rest.remove_prefix(end);
        if (is_file) {
            url.host_ = "";
            if (!authority_text.empty()) {
                // A file URL has no user information or port: the whole text goes to the host
                // parser, which refuses "@" and ":" outside an IPv6 address.
                auto host = TRY(host::parse(authority_text, true));
                if (host != "localhost") url.host_ = std::move(host);
            }
        } else {
            auto authority = TRY(parse_authority(authority_text, special));
            url.username_ = std::move(authority.username);
            url.password_ = std::move(authority.password);
            url.host_ = std::move(authority.host);
            url.port_ = authority.port;
        }
    } else if (is_file) {
        url.host_ = "";
    }

    // Without a host and a leading "/", the rest is not split into segments: "mailto:a@b" keeps
    // "a@b" as its path, with only controls and non-ASCII bytes escaped.
    if (!special && !url.host_ && (rest.empty() || rest.front() != '/')) {
        url.opaque_path_ = true;
        url.path_ = percent::encode(rest, percent::c0_control);
        return url;
    }
    for (const auto& segment : parse_segments(rest, special != nullptr)) {
        url.path_ += '/';
        url.path_ += segment;
    }
    return url;
}

error::Result<std::string, std::string> normalize(std::string_view input) { return TRY(parse(input)).href(); }

std::optional<std::uint16_t> Url::port_or_default() const {
    // An explicit port wins. The result is absent for "file" and for schemes outside the table
    // that name no port.
    if (port_) return port_;
    const Special* special = find_special(scheme_);
    return special ? special->port : std::nullopt;
}

bool Url::is_special() const { return find_special(scheme_) != nullptr; }

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        // A password may come without a username, which gives ":pw@" before the host.
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += *host_;
        if (port_) out += ":" + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        // Keeps "scheme:/.//x" from reading back as a URL with a host.
        out += "/.";
    }
    out += path_;
    // Tests for presence, not content: an empty query still writes its "?".
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

void Url::append_query_pairs(std::span<const form::PairView> pairs) {
    if (pairs.empty()) return;
    // Encoded before the query is touched, so the pairs may even point into this URL's own query
    // text.
    auto encoded = form::serialize(pairs);
    if (query_ && !query_->empty()) {
        *query_ += '&';
        *query_ += encoded;
    } else {
        query_ = std::move(encoded);
    }
}

}  // namespace url
