/*
 * Turns a prepared request into what goes over the wire and, beside it, a record to keep. `send`
 * settles the address and method, then resolves headers and form parameters through `value_of`; a
 * failure in any of these returns an error text before anything goes out. The record is built from
 * the unresolved parameters, so a filled one appears as its label and not as the resolved
 * credential. An answer's status, time and headers then complete that record, while a failed send
 * returns a text and no record.
 */
#include "steps/backchannel.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "error/try.hpp"
#include "http/headers.hpp"
#include "json/describe.hpp"
#include "mask/mask.hpp"
#include "model/param.hpp"
#include "protocol/assertion.hpp"
#include "protocol/requests.hpp"
#include "text/ascii.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace steps::backchannel {

namespace {

using error::fail;
using url::form::PairView;

// The time-out message names this limit.
constexpr std::chrono::milliseconds time_limit{30'000};

// Visible ASCII, spaces and tabs: what a recorded header value may hold.
bool is_visible_ascii(std::string_view text) {
    // An empty text passes; DEL (0x7F) and bytes from 0x80 up fail.
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return c == '\t' || (byte >= 0x20 && byte < 0x7F);
    });
}

std::string not_a_url(std::string_view address, std::string_view reason) {
    return text::quote_debug(address) + " is not a URL: " + std::string(reason);
}

// A secret without a fill shows only its first word ("Bearer •••").
std::string masked(std::string_view value) {
    auto space = value.find(' ');
    // Without a space the first word would be the whole secret, so all of it is hidden.
    if (space == std::string_view::npos) return std::string(mask::hidden);
    return std::string(value.substr(0, space)) + " " + std::string(mask::hidden);
}

std::string recorded_value(const model::Param& param) {
    // The fill is tested first, so a filled parameter shows its label whether or not it is marked
    // secret.
    if (param.fill) return std::string(model::fill_label(*param.fill));
    if (param.secret) return masked(param.value);
    return param.value;
}

// What is handed to the HTTP client, wiped however the send ends.
struct Outgoing {
    http::Request request;
    std::vector<crypto::SecretString> form_values;
    std::string body;

    Outgoing() = default;
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;
    // Only the plain strings need wiping by hand; `form_values` holds SecretStrings, which wipe
    // themselves.
    ~Outgoing() {
        for (auto& header : request.headers) crypto::wipe(header.value);
        crypto::wipe(body);
    }
};

// Names in lower case, a repeated name's values together at its first
// place, set-cookie left out, values that are not visible ASCII emptied.
std::vector<model::Header> recorded_answer_headers(const std::vector<http::Header>& headers) {
    // A list rather than a map keeps the order of first appearance: `A: 1`, `B: 2`, `a: 3` is
    // recorded as a: 1, a: 3, b: 2.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& header : headers) {
        std::string name = text::utf8::clean(text::ascii::to_lower(header.name));
        if (name == "set-cookie") continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end()) group = groups.insert(groups.end(), {std::move(name), {}});
        // An unprintable value still adds an empty entry, so the record shows that the header
        // came.
        group->second.push_back(is_visible_ascii(header.value) ? header.value : std::string());
    }
    std::vector<model::Header> out;
    for (auto& [name, values] : groups) {
        for (auto& value : values) out.emplace_back(name, std::move(value));
    }
    return out;
}

// The first value of the header when it is visible ASCII.
std::optional<std::string> visible_header(const std::vector<http::Header>& headers, std::string_view name) {
    const http::Header* header = http::find_header(headers, name);
    if (!header || !is_visible_ascii(header->value)) return std::nullopt;
    return header->value;
}

// A body that broke off: the causes past the client's own context line.
std::string reading_failure(const http::Failure& failure) {
    // With a single message there is no context line to skip, so it is shown from index 0.
    return "reading the answer: " + failure.causes.text(failure.causes.messages().size() > 1 ? 1 : 0);
}

std::uint32_t whole_ms(std::chrono::steady_clock::duration elapsed) {
    // Fractions are cut off, so 1.9 ms counts as 1; clamping before the cast keeps a very long
    // span from wrapping round to a small number.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

error::Result<http::Client, std::string> http_client() {
    return http::Client::make(http::Options{.timeout = time_limit, .body_limit = body_limit});
}

error::Result<crypto::SecretString, std::string> value_of(const model::Param& param, const Credentials& credentials) {
    // Without a fill the value is used as written, and no credential is needed.
    if (!param.fill) return crypto::SecretString(param.value);
    switch (*param.fill) {
        case model::Fill::ClientSecret:
            if (!credentials.client_secret) return fail(std::string(client_secret_missing));
            return credentials.client_secret->clone();
        case model::Fill::BasicAuth:
            if (!credentials.client_secret) return fail(std::string(client_secret_missing));
            return protocol::requests::basic_auth(credentials.config.client.client_id,
                                                  credentials.client_secret->view());
        case model::Fill::ClientAssertion: {
            if (!credentials.private_key) return fail(std::string(private_key_missing));
            // The assertion is made anew on each call from `credentials.now`; a failure to make it
            // is returned as this function's error.
            return crypto::SecretString::take(TRY(protocol::assertion::client_assertion(
                credentials.config, credentials.private_key->view(), credentials.now)));
        }
    }
    // Reached only by a Fill value that no case names.
    return fail(std::string("unknown fill"));
}

std::string form_body(std::span<const PairView> pairs) { return url::form::serialize(pairs); }

std::string shown_body(const std::vector<model::Param>& params) {
    // The pairs only view their text, so all labels and values are put in place here before the
    // first pair is made.
    std::vector<std::string> values;
    values.reserve(params.size());
    for (const auto& param : params)
        values.push_back(param.fill ? std::string(model::fill_label(*param.fill)) : param.value);
    std::vector<PairView> pairs;
    pairs.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) pairs.emplace_back(params[i].name, values[i]);
    return form_body(pairs);
}

std::string describe_send_error(const http::Failure& failure) {
    std::string text = failure.text();
    // Tested before the connection case, so a time-out while connecting is reported as no answer
    // in time.
    if (failure.timed_out) return "no answer within 30 seconds (" + text + ")";
    if (failure.connecting()) return "could not connect (" + text + ")";
    return text;
}

error::Result<Sent, std::string> send(const http::Client& client, const model::HttpRequest& request,
                                      std::string_view kind, const Credentials& credentials, std::int64_t at) {
    // A GET carries its params in the query, any other method in a form body.
    const bool is_get = text::ascii::equals_ignore_case(request.method, "GET");
    std::string address = request.url;
    if (is_get) {
        address = TRY(protocol::requests::url_with_params(request));
    }
    // For a GET this parses the address with its parameters already added, so the query is checked
    // too.
    auto parsed = url::parse(address);
    if (!parsed) return fail(not_a_url(address, parsed.error()));

    std::string method = text::ascii::to_upper(request.method);
    // The error quotes the method as it was entered, although the upper-case form is what gets
    // sent and recorded.
    if (!http::is_token(method)) return fail(text::quote_debug(request.method) + " is not an HTTP method");

    // A Content-Type of the user's own replaces the form type rather than
    // going out beside it.
    const bool own_content_type = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return text::ascii::equals_ignore_case(header.name, "content-type");
    });
    // The wire headers and the recorded ones both follow this flag, so they agree on whether the
    // form type was added.
    const bool form_type = !is_get && !own_content_type;

    Outgoing out;
    out.request.method = method;
    out.request.url = parsed->href();
    // Room for every header up front: a vector that grows would leave moved-from
    // copies of the values behind, unwiped.
    out.request.headers.reserve(request.headers.size() + 1);
    for (const auto& param : request.headers) {
        // The resolved value stays in its wiping buffer and is copied straight into the header
        // already in place, so no other plain copy is made here.
        const auto value = TRY(value_of(param, credentials));
        auto& header = out.request.headers.emplace_back();
        header.name = param.name;
        header.value.assign(value.view());
    }
    if (!is_get) {
        out.form_values.reserve(request.params.size());
        for (const auto& param : request.params) {
            // A missing credential returns from here; `out` then wipes the headers filled so far.
            out.form_values.push_back(TRY(value_of(param, credentials)));
        }
        std::vector<PairView> pairs;
        pairs.reserve(request.params.size());
        // The loop above added exactly one value per parameter, so index i names the same
        // parameter in both lists.
        for (std::size_t i = 0; i < request.params.size(); ++i)
            pairs.emplace_back(request.params[i].name, out.form_values[i].view());
        out.body = url::form::serialize(pairs);
        out.request.body = std::string_view(out.body);
        // Takes the one extra place reserved above, so the vector does not grow.
        if (form_type) out.request.headers.push_back({"Content-Type", std::string(form_content_type)});
    }

    model::Hop hop;
    hop.lane = model::Channel::Back;
    hop.kind = std::string(kind);
    hop.method = method;
    // The record keeps the address as the request gave it, with the query for a GET, rather than
    // the parsed form handed to the client.
    hop.url = is_get ? address : request.url;
    // Made from the request's parameters and not from `out.body`, which holds the resolved
    // credentials.
    if (!is_get) hop.body = shown_body(request.params);
    hop.at = at;
    for (const auto& param : request.headers) hop.request_headers.emplace_back(param.name, recorded_value(param));
    if (form_type) hop.request_headers.emplace_back("Content-Type", std::string(form_content_type));

    // A steady clock, so a change of the system time during the send cannot distort the measured
    // span.
    auto started = std::chrono::steady_clock::now();
    auto answer = client.send(out.request);
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (!answer) {
        // A failure at this stage means an answer had begun, so it is not described as a failed
        // connection.
        if (answer.error().stage == http::Stage::ReadingBody) return fail(reading_failure(answer.error()));
        return fail(describe_send_error(answer.error()));
    }

    Sent sent;
    sent.response.status = answer->status;
    sent.response.ms = whole_ms(elapsed);
    sent.response.content_type = visible_header(answer->headers, "content-type").value_or("");
    sent.response.body = text::utf8::clean(answer->body);
    // A truncated body still counts as an answer; the flag tells the caller that it is incomplete.
    sent.cut = answer->truncated;
    hop.status = answer->status;
    // A missing or unprintable location stays absent, whereas the content type above falls back to
    // an empty text.
    hop.location = visible_header(answer->headers, "location");
    hop.ms = sent.response.ms;
    hop.response_headers = recorded_answer_headers(answer->headers);
    sent.hop = std::move(hop);
    return sent;
}

}  // namespace steps::backchannel
