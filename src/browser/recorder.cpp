/*
 * Turns the recorded DevTools events of one page session into a list of hops, one for each request
 * or redirect step. front_channel feeds the events in arrival order to a Pass: a request event
 * appends a hop, and response and failure events fill in the newest hop with the same request id.
 * The ExtraInfo events, which carry the cookies, are queued and matched to hops by count once all
 * events are in. Passwords in post data and secret headers are masked on the way, and cookie
 * values are kept only on request.
 */
#include "browser/recorder.hpp"

#include <limits>
#include <unordered_map>
#include <utility>

#include "json/access.hpp"
#include "mask/mask.hpp"
#include "protocol/redirect.hpp"
#include "text/ascii.hpp"
#include "text/lines.hpp"
#include "text/trim.hpp"

namespace browser {

using nlohmann::json;

namespace {

// A member that is present but null counts as present here, unlike with member_or_null, which
// gives null either way.
bool has_member(const json& value, const char* name) { return value.is_object() && value.contains(name); }

std::optional<std::string> text_of(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// The fallback replaces only a value that is not a string; an empty string stays empty.
std::string text_or(const json& value, std::string_view fallback) {
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// A status is a whole number from 0 to 65535; anything else is none.
std::optional<std::uint16_t> status_of(const json& value) {
    // The unsigned test comes first because is_number_integer is true for unsigned numbers too,
    // and a huge one read as signed would change its value. So 200 gives 200, while 65536, -1 and
    // the floating-point 200.0 give none.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0 && n <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
}

// The event's "quorvelle_ms" as a signed 64-bit count; 0 when it is none.
std::int64_t event_ms(const json& event) {
    // A missing, fractional or too large count becomes 0, which puts the hop at the step's own
    // start time.
    const json& ms = ::json::member_or_null(event, "quorvelle_ms");
    if (ms.is_number_unsigned()) {
        const auto n = ms.get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(n)
                                                                                         : 0;
    }
    if (ms.is_number_integer()) return ms.get<std::int64_t>();
    return 0;
}

// Saturating, so that a wild time never overflows.
std::int64_t add_ms(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
    // end was passed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the minimum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// An ExtraInfo event put aside until finish, because it may arrive before the request event whose
// hop it describes.
struct ExtraInfo {
    std::string request_id;
    json params;
};

// Collects the hops of a single run: call take for each event in arrival order, then finish once.
// Hops are remembered by index rather than by pointer, since hops_ may move its elements as it
// grows.
class Pass {
public:
    Pass(std::string_view redirect_uri, std::int64_t started_at, bool keep)
        : redirect_uri_(redirect_uri), started_at_(started_at), keep_(keep) {}

    void take(const json& event, std::string_view session_id) {
        const json& session = ::json::member_or_null(event, "sessionId");
        // Events of other sessions, and those without a session id, are skipped.
        if (!session.is_string() || session.get_ref<const std::string&>() != session_id) return;
        const json& method_value = ::json::member_or_null(event, "method");
        if (!method_value.is_string()) return;
        const std::string& method = method_value.get_ref<const std::string&>();
        const json& params = ::json::member_or_null(event, "params");
        // Events without a request id all share the empty one.
        std::string request_id = text_or(::json::member_or_null(params, "requestId"), "");

        if (method == "Network.requestWillBeSent") {
            sent(request_id, params, event);
        } else if (method == "Network.responseReceived") {
            // A response whose request was not recorded has no hop to go to and is dropped; the
            // same holds for a failure below.
            if (auto* hop = current(request_id)) {
                const json& response = ::json::member_or_null(params, "response");
                hop->status = status_of(::json::member_or_null(response, "status"));
                hop->response_headers = headers_of(::json::member_or_null(response, "headers"));
            }
        } else if (method == "Network.loadingFailed") {
            if (auto* hop = current(request_id)) hop->error = text_of(::json::member_or_null(params, "errorText"));
        } else if (method == "Network.requestWillBeSentExtraInfo") {
            request_extra_.push_back({std::move(request_id), params});
        } else if (method == "Network.responseReceivedExtraInfo") {
            response_extra_.push_back({std::move(request_id), params});
        }
    }

    // Callable only on an rvalue, as it gives the hops away. Both queues must be paired before the
    // move, because pairing writes into hops_.
    std::vector<model::Hop> finish() && {
        pair_up(request_extra_, [this](model::Hop& hop, const json& params) { cookies_sent(hop, params); });
        pair_up(response_extra_, [this](model::Hop& hop, const json& params) { cookies_received(hop, params); });
        return std::move(hops_);
    }

private:
    // Gives the newest hop of a request id, or null when there is none. The pointer holds only
    // until the next hop is appended. The back() is valid because sent creates an entry and adds
    // an index to it in the same statement.
    model::Hop* current(const std::string& request_id) {
        auto found = by_request_.find(request_id);
        if (found == by_request_.end()) return nullptr;
        return &hops_[found->second.back()];
    }

    // Redirects reuse the request id. When /a answers 302 to /b, the first event appends the hop
    // for /a; the second, which carries redirectResponse, writes 302 and the location into that
    // hop and then appends one for /b. The old hop must be completed before the new one is added,
    // or current would return the wrong one.
    void sent(const std::string& request_id, const json& params, const json& event) {
        // The next hop of a redirect chain completes the one before it.
        if (has_member(params, "redirectResponse")) {
            if (auto* previous = current(request_id)) {
                const json& redirect = ::json::member_or_null(params, "redirectResponse");
                const json& headers = ::json::member_or_null(redirect, "headers");
                previous->status = status_of(::json::member_or_null(redirect, "status"));
                previous->location = header(headers, "location");
                previous->response_headers = headers_of(headers);
            }
        }
        const json& request = ::json::member_or_null(params, "request");
        model::Hop hop;
        hop.lane = model::Channel::Front;
        hop.kind = text_or(::json::member_or_null(params, "type"), "Other");
        hop.method = text_or(::json::member_or_null(request, "method"), "");
        hop.url = text_or(::json::member_or_null(request, "url"), "");
        // Post data is masked whatever keep_ says, as that flag covers cookie values only.
        if (auto post = text_of(::json::member_or_null(request, "postData"))) hop.body = mask::mask_passwords(*post);
        hop.caught = protocol::redirect::is_request_to(hop.url, redirect_uri_);
        hop.at = add_ms(started_at_, event_ms(event));
        hop.request_headers = headers_of(::json::member_or_null(request, "headers"));
        // The size before the push is the index the new hop is about to get, so this line must
        // stay ahead of the push.
        by_request_[request_id].push_back(hops_.size());
        hops_.push_back(std::move(hop));
    }

    // The k-th ExtraInfo of a kind for a request id belongs to its k-th hop;
    // one without such a hop is dropped.
    template <class Apply> void pair_up(const std::vector<ExtraInfo>& queue, Apply apply) {
        std::unordered_map<std::string, std::size_t> seen;
        for (const auto& entry : queue) {
            // The count goes up even for an entry that is then dropped. If an id has hops 0 and 2,
            // its first entry goes to hop 0, its second to hop 2, and a third finds k = 2 with
            // only two hops and is dropped.
            const std::size_t k = seen[entry.request_id]++;
            auto found = by_request_.find(entry.request_id);
            if (found == by_request_.end() || found->second.size() <= k) continue;
            apply(hops_[found->second[k]], entry.params);
        }
    }

    void cookies_sent(model::Hop& hop, const json& params) {
        const json& associated = ::json::member_or_null(params, "associatedCookies");
        if (!associated.is_array()) return;
        for (const json& element : associated) {
            const json& cookie = ::json::member_or_null(element, "cookie");
            model::Cookie recorded;
            recorded.name = text_or(::json::member_or_null(cookie, "name"), "?");
            recorded.blocked = reasons(element);
            // Any blocked reason means the cookie was held back; it is listed by name and reasons,
            // without its value even when keep_ is set.
            if (!recorded.blocked.empty()) {
                hop.cookies_not_sent.push_back(std::move(recorded));
                continue;
            }
            if (keep_) recorded.value = text_or(::json::member_or_null(cookie, "value"), "");
            hop.cookies_sent.push_back(std::move(recorded));
        }
    }

    void cookies_received(model::Hop& hop, const json& params) {
        // DevTools joins several Set-Cookie headers into one text with line breaks, so each line
        // is one cookie.
        if (auto value = header(::json::member_or_null(params, "headers"), "set-cookie"))
            for (auto line : text::lines_of(*value)) hop.cookies_set.push_back(set_cookie(line, keep_));
        const json& blocked = ::json::member_or_null(params, "blockedCookies");
        if (!blocked.is_array()) return;
        for (const json& element : blocked) {
            // A refused cookie never keeps its value, whatever keep_ says. A missing line becomes
            // "?", which set_cookie then takes as the name.
            model::Cookie refused = set_cookie(text_or(::json::member_or_null(element, "cookieLine"), "?"), false);
            refused.blocked = reasons(element);
            hop.cookies_refused.push_back(std::move(refused));
        }
    }

    // A view only: the caller's string must outlive the Pass.
    std::string_view redirect_uri_;
    std::int64_t started_at_;
    bool keep_;
    std::vector<model::Hop> hops_;
    // For each request id, the indices of its hops in hops_, oldest first; current relies on the
    // last and pair_up on the order.
    std::unordered_map<std::string, std::vector<std::size_t>> by_request_;
    std::vector<ExtraInfo> request_extra_;
    std::vector<ExtraInfo> response_extra_;
};

}  // namespace

// The events must be in arrival order, since both the redirect chains and the pairing by count
// depend on it.
std::vector<model::Hop> front_channel(const std::vector<json>& events, std::string_view session_id,
                                      std::string_view redirect_uri, std::int64_t started_at, bool keep_cookie_values) {
    Pass pass(redirect_uri, started_at, keep_cookie_values);
    for (const json& event : events) pass.take(event, session_id);
    return std::move(pass).finish();
}

std::vector<model::Header> headers_of(const json& headers) {
    std::vector<model::Header> pairs;
    if (!headers.is_object()) return pairs;
    // An object's members come in ascending byte order of their names.
    for (const auto& [name, value] : headers.items()) {
        // Cookies are left out here because their values would bypass the keep setting; the
        // ExtraInfo events supply them instead.
        if (text::ascii::equals_ignore_case(name, "cookie") || text::ascii::equals_ignore_case(name, "set-cookie"))
            continue;
        // A secret name hides the value whatever its type; otherwise a value that is not a string
        // shows as empty.
        std::string shown = mask::is_secret_key(name) ? std::string(mask::hidden) : text_or(value, "");
        pairs.emplace_back(name, std::move(shown));
    }
    return pairs;
}

std::optional<std::string> header(const json& headers, std::string_view name) {
    if (!headers.is_object()) return std::nullopt;
    // The first name that matches without regard to case decides: if its value is not a string the
    // result is nothing, and later spellings are not tried.
    for (const auto& [key, value] : headers.items())
        if (text::ascii::equals_ignore_case(key, name)) return text_of(value);
    return std::nullopt;
}

// Splits one Set-Cookie line. "sid=a=b; Path=/; Expires=..." gives the name "sid", the value
// "a=b", since only the first equals sign divides, and the single attribute "Path=/".
model::Cookie set_cookie(std::string_view line, bool keep_value) {
    model::Cookie cookie;
    const auto first_end = line.find(';');
    const std::string_view first = text::trim(line.substr(0, first_end));
    std::string_view value;
    if (auto equals = first.find('='); equals != std::string_view::npos) {
        cookie.name = std::string(text::trim(first.substr(0, equals)));
        value = text::trim(first.substr(equals + 1));
    } else {
        // No pair: the whole line is the name, attributes and all.
        cookie.name = std::string(text::trim(line));
    }
    if (first_end != std::string_view::npos) {
        std::string_view rest = line.substr(first_end + 1);
        for (;;) {
            const auto end = rest.find(';');
            const std::string_view attribute = text::trim(rest.substr(0, end));
            // Expires holds a date, never something to compare: left out.
            if (!attribute.empty() && !text::ascii::starts_with_ignore_case(attribute, "expires"))
                cookie.attributes.emplace_back(attribute);
            // The last piece has no semicolon after it and is handled before the loop ends; empty
            // pieces, as from a trailing semicolon, are skipped.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    // Unless asked for, the value stays unset, while the name and attributes are still recorded.
    if (keep_value) cookie.value = std::string(value);
    return cookie;
}

// An empty result also stands for a missing or malformed list, and cookies_sent then counts the
// cookie as sent.
std::vector<std::string> reasons(const json& entry) {
    std::vector<std::string> texts;
    const json& list = ::json::member_or_null(entry, "blockedReasons");
    if (!list.is_array()) return texts;
    for (const json& reason : list)
        if (reason.is_string()) texts.push_back(reason.get<std::string>());
    return texts;
}

}  // namespace browser
