/*
 * Copies a JSON value with its secrets hidden, leaving the input untouched. walk and walk_object
 * call each other down the tree, and masked_string settles each string member by its key, the
 * marks of the object around it and the rules in force. The public functions at the end differ
 * only in which rules they start the walk with, or whether they walk at all.
 */
#include "mask/detail.hpp"
#include "mask/mask.hpp"

#include "crypto/base64.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace mask {

namespace {

using Json = nlohmann::json;

// CookiesOnly hides cookie values and raw header blocks that mention cookies; All adds secret
// keys, marked values, bodies and URL parameters.
enum class Rules { All, CookiesOnly };

// What a header entry of the form {"name": ..., "value": ...} carries, as
// in the header lists of Fetch.requestPaused.
enum class HeaderEntry { Other, Cookie, SetCookie };

struct Marks {
    bool secret = false;
    bool cookie_shaped = false;
    HeaderEntry header = HeaderEntry::Other;
};

// Reads the siblings that decide how "value" is treated. For example, {"name": "sid", "value":
// "x", "path": "/"} is cookie-shaped, so "x" is hidden under both rules.
Marks marks_of(const Json& object) {
    Marks marks;
    auto name = object.find("name");
    bool has_name = name != object.end();
    marks.cookie_shaped =
        has_name && object.contains("value") && (object.contains("domain") || object.contains("path"));
    // Only a boolean true counts; the string "true" or the number 1 sets no mark.
    if (auto secret = object.find("secret"); secret != object.end() && secret->is_boolean() && secret->get<bool>())
        marks.secret = true;
    if (has_name && name->is_string()) {
        const auto& text = name->get_ref<const std::string&>();
        if (is_secret_key(text)) marks.secret = true;
        if (text::ascii::equals_ignore_case(text, "cookie")) marks.header = HeaderEntry::Cookie;
        if (text::ascii::equals_ignore_case(text, "set-cookie")) marks.header = HeaderEntry::SetCookie;
    }
    return marks;
}

bool is_header_text(std::string_view key) { return key == "headersText" || key == "requestHeadersText"; }

// A request body entry as Chromium gives it: Base64 of the body's bytes.
// The body is masked as "postData" is; bytes that the rules leave alone
// (a binary upload among them) keep their exact encoding.
std::string mask_base64_body(const std::string& text) {
    using namespace crypto::base64;
    auto bytes = decode(text, Alphabet::Standard, PadRule::Optional);
    // Text that does not decode is still searched for URL parameters rather than passed through.
    if (!bytes) return mask_in_urls(text);
    auto body = detail::clean(crypto::text_of(*bytes));
    auto masked = mask_text(body);
    // Compared with the cleaned body, not the raw bytes, so a change made by cleaning alone still
    // returns the original text, including any missing padding.
    if (masked == body) return text;
    return encode(masked, Alphabet::Standard, Padding::With);
}

Json walk(const Json& value, Rules rules);

// The order of the tests matters: cookie rules come first because they hold under both rule sets,
// and a "value" with no fitting mark falls through to the general tests.
std::string masked_string(const std::string& key, const std::string& text, const Marks& marks, Rules rules,
                          bool in_body_entry) {
    bool all = rules == Rules::All;
    if (key == "value") {
        if (marks.cookie_shaped || (all && marks.secret)) return detail::keep_empty(text);
        if (marks.header == HeaderEntry::Cookie) return mask_cookie_header(text);
        if (marks.header == HeaderEntry::SetCookie) return mask_cookie_lines(text);
    }
    if (text::ascii::equals_ignore_case(key, "cookie")) return mask_cookie_header(text);
    if (text::ascii::equals_ignore_case(key, "set-cookie") || key == "cookieLine") return mask_cookie_lines(text);
    if (is_header_text(key)) {
        // One mention of a cookie anywhere hides the whole block, as its lines are not parsed
        // here.
        if (text::ascii::contains_ignore_case(text, "cookie")) return std::string(hidden);
        // A raw header block that carries credentials is hidden whole too.
        if (all && text::ascii::contains_ignore_case(text, "authorization")) return std::string(hidden);
    }
    // Under CookiesOnly everything not about cookies leaves here unchanged.
    if (!all) return text;
    if (is_secret_key(key)) return detail::keep_empty(text);
    if (key == "body" || key == "postData") return mask_text(text);
    // "bytes" is taken as Base64 only directly inside a "postDataEntries" entry; elsewhere it is
    // ordinary text.
    if (in_body_entry && key == "bytes") return mask_base64_body(text);
    return mask_in_urls(text);
}

Json walk_object(const Json& object, Rules rules, bool body_entry) {
    // Taken before the loop, so the result does not depend on whether "name" comes before "value".
    auto marks = marks_of(object);
    bool all = rules == Rules::All;
    auto out = Json::object();
    for (const auto& [raw_key, member] : object.items()) {
        // If two keys become equal once cleaned, the later member replaces the earlier.
        auto key = detail::clean(raw_key);
        if (member.is_string()) {
            out[key] =
                masked_string(key, detail::clean(member.get_ref<const std::string&>()), marks, rules, body_entry);
        } else if (all && (is_secret_key(key) || (key == "value" && marks.secret)) &&
                   (member.is_number() || member.is_array() || member.is_object())) {
            // A secret is hidden whole, whatever its type.
            out[key] = std::string(hidden);
        } else if (all && key == "postDataEntries" && member.is_array()) {
            auto entries = Json::array();
            for (const auto& entry : member)
                entries.push_back(entry.is_object() ? walk_object(entry, rules, true) : walk(entry, rules));
            out[key] = std::move(entries);
        } else {
            // A boolean or null under a secret key also comes here and is copied as it is.
            out[key] = walk(member, rules);
        }
    }
    return out;
}

Json walk(const Json& value, Rules rules) {
    if (value.is_object()) return walk_object(value, rules, false);
    if (value.is_array()) {
        auto out = Json::array();
        for (const auto& element : value) out.push_back(walk(element, rules));
        return out;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // A string in an array or at the top has no key to judge by, so only the URL rules can
        // apply.
        return rules == Rules::All ? mask_in_urls(text) : detail::clean(text);
    }
    return value;
}

bool carries_cookies(std::string_view method) {
    constexpr std::string_view network = "Network.";
    if (method == "Fetch.requestPaused") return true;
    // The bare prefix "Network." is turned down; "Network.requestWillBeSentExtraInfo" passes by
    // its ending.
    if (method.size() <= network.size() || !method.starts_with(network)) return false;
    return method.ends_with("ExtraInfo") || method == "Network.responseReceived" ||
           method == "Network.requestWillBeSent";
}

}  // namespace

Json mask(const Json& value) { return walk(value, Rules::All); }

Json mask_cookies_only(const Json& value) { return walk(value, Rules::CookiesOnly); }

Json mask_event_cookies(const Json& event) {
    if (event.is_object())
        if (auto method = event.find("method"); method != event.end() && method->is_string())
            if (carries_cookies(method->get_ref<const std::string&>())) return mask_cookies_only(event);
    // Events of other methods, and values without a text method, are cleaned but not masked.
    return detail::clean_value(event);
}

}  // namespace mask
