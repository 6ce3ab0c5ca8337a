// The URL parser, hosts, percent-encoding and form encoding on any text:
// a parsed URL's serialised form reads back to itself, normalising gives
// that form, a host's serialised form is a host of its own, encoding is
// done once for all, and form pairs survive their serialisation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "url/form.hpp"
#include "url/host.hpp"
#include "url/percent.hpp"
#include "url/url.hpp"

namespace {

using fuzz::require;

std::vector<url::form::PairView> views(const std::vector<url::form::Pair>& pairs) {
    return {pairs.begin(), pairs.end()};
}

// parse and normalize must accept and refuse the same texts; the rest runs only for an accepted
// one.
void parsed(std::string_view text, const std::vector<url::form::Pair>& pairs) {
    auto parsed = url::parse(text);
    auto normal = url::normalize(text);
    require(parsed.ok() == normal.ok());
    if (!parsed) {
        fuzz::require_message(parsed.error());
        return;
    }
    const auto href = parsed->href();
    require(*normal == href);
    require(text::utf8::is_valid(href));
    auto again = url::parse(href);
    require(again && again->href() == href);
    // Equal text alone would not show a part that moved, such as the start of a path being read
    // back as a host, so the parts are compared one by one.
    require(again->scheme() == parsed->scheme() && again->host() == parsed->host() && again->port() == parsed->port() &&
            again->path() == parsed->path() && again->query() == parsed->query() &&
            again->fragment() == parsed->fragment());

    // Appends to a copy, which leaves `parsed` as it was read. Without pairs the address must not
    // change at all, not even by a trailing "?".
    auto extended = *parsed;
    extended.append_query_pairs(views(pairs));
    auto reread = url::parse(extended.href());
    require(reread && reread->href() == extended.href());
    if (pairs.empty()) require(extended.href() == href);
}

void host(std::string_view text) {
    if (text.empty()) return;
    // The flag selects the rules a host is read by. A refusal under one setting moves on to the
    // other, and the second reading must use the same flag as the first.
    for (bool special : {true, false}) {
        auto host = url::host::parse(text, special);
        if (!host) {
            fuzz::require_message(host.error());
            continue;
        }
        auto again = url::host::parse(*host, special);
        require(again && *again == *host);
    }
}

void encoded(std::string_view text) {
    for (const auto* keep : {&url::percent::c0_control, &url::percent::fragment, &url::percent::query,
                             &url::percent::special_query, &url::percent::path, &url::percent::userinfo}) {
        // Holds only while no set encodes "%" itself. With a set that covers the space, "a b"
        // gives "a%20b" and stays so; otherwise the second pass would give "a%2520b".
        auto once = url::percent::encode(text, *keep);
        require(url::percent::encode(once, *keep) == once);
    }
    auto decoded = url::percent::decode(text);
    // Decoding can only shrink a text: "%41" goes from three bytes to one.
    require(decoded.size() <= text.size());
    auto form = url::form::encode(text);
    require(form.size() == url::form::encoded_size(text));
    // The hex digits of an escape such as "%26" pass as characters that encode to a single byte.
    for (char c : form) require(c == '%' || c == '+' || url::form::encode(std::string_view(&c, 1)).size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const auto pairs = url::form::parse(text);
    for (const auto& [name, value] : pairs) require(text::utf8::is_valid(name) && text::utf8::is_valid(value));
    // Starts from the pairs and not from the raw text, which may have several spellings for one
    // list. Order and repeats count: "a=1&a=2" must come back as two pairs.
    require(url::form::parse(url::form::serialize(views(pairs))) == pairs);
    parsed(text, pairs);
    host(text);
    encoded(text);
    return 0;
}
