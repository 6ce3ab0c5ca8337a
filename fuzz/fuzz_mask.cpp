// Any bytes given to the masks, as text, as JSON, as a Base64 request body
// or inside a run, come back as valid UTF-8 without a crash; a masked run
// file always reads back; a secret parameter never keeps its value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "model/run.hpp"
#include "text/utf8.hpp"
#include "url/form.hpp"

namespace {

// Aborts instead of using assert, so the check still holds in builds that define NDEBUG and the
// fuzzer reports the input as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

void check_text(const std::string& text) { require(text::utf8::is_valid(text)); }

// Judges a masked value by the text it is written as, because raw bytes in a key or a string only
// do harm once they reach the output.
void check_value(const nlohmann::json& value) {
    auto written = json::to_compact(value);
    require(text::utf8::is_valid(written));
    require(json::parse(written).ok());
}

void texts(std::string_view text) {
    check_text(mask::mask_in_urls(text));
    check_text(mask::mask_cookie_line(text));
    check_text(mask::mask_cookie_header(text));
    check_text(mask::mask_cookie_lines(text));
    check_text(mask::mask_text(text));
    check_text(mask::mask_passwords(text));
    // The input is the header's name as well as its value, so both sides of the result are
    // checked.
    for (const auto& [name, value] : mask::headers_for_disk({{std::string(text), std::string(text)}})) {
        check_text(name);
        check_text(value);
    }

    // Whatever the value, a secret parameter loses it.
    auto encoded = url::form::encode(text);
    // Form encoding keeps the input a single value: "a&b" becomes "a%26b", so it cannot end the
    // parameter early and leave a tail outside the mask. An empty input would leave no value to
    // hide, and the exact comparisons below expect the bullets.
    if (!encoded.empty()) {
        // Comparing the whole text shows that the name survives and that the bullets number three
        // however long the value was.
        require(mask::mask_in_urls("?access_token=" + encoded) == "?access_token=\u2022\u2022\u2022");
        require(mask::mask_text("password=" + encoded) == "password=\u2022\u2022\u2022");
        require(mask::mask_passwords("a=1&password=" + encoded) == "a=1&password=\u2022\u2022\u2022");
    }
}

void values(std::string_view text) {
    auto parsed = json::parse(text);
    if (parsed) {
        check_value(mask::mask(*parsed));
        check_value(mask::mask_cookies_only(*parsed));
        check_value(mask::mask_event_cookies(*parsed));
        // The parsed value can have any JSON type, so the event mask meets params that are a
        // number, a list or null as well as an object.
        for (const char* method : {"Network.requestWillBeSent", "Fetch.requestPaused", "Page.frameNavigated"})
            check_value(mask::mask_event_cookies({{"method", method}, {"params", *parsed}}));
    }
    // Raw bytes as a JSON value never came through the reader.
    nlohmann::json raw = {{"name", std::string(text)},
                          {"value", std::string(text)},
                          {"path", "/"},
                          {std::string(text), std::string(text)},
                          {"postData", std::string(text)}};
    // Unlike a parsed document, this one can hold invalid UTF-8 in a key and in its strings, so
    // passing check_value means that masking or writing has replaced those bytes.
    check_value(mask::mask(raw));
    check_value(mask::mask_event_cookies({{"method", "Network.responseReceivedExtraInfo"}, {"params", raw}}));
    // The first entry decodes back to the input, while the second offers the input itself where
    // Base64 is expected, which it may well not be.
    auto body = crypto::base64::encode(text, crypto::base64::Alphabet::Standard, crypto::base64::Padding::With);
    check_value(mask::mask({{"postDataEntries", {{{"bytes", body}}, {{"bytes", std::string(text)}}}}}));
}

void run(std::string_view text) {
    std::string bytes(text);
    model::Run run;
    run.id = bytes;
    run.config.client.extra_authorize.push_back(model::Param::make(bytes, bytes));
    model::Hop hop;
    hop.url = bytes;
    hop.location = bytes;
    hop.body = bytes;
    hop.request_headers.emplace_back(bytes, bytes);
    hop.cookies_set.push_back(model::Cookie{bytes, {bytes}, {bytes}, bytes});
    model::Step step;
    step.summary = bytes;
    step.request = model::HttpRequest{bytes, bytes, {model::Param::make(bytes, bytes)}, {}};
    step.response = model::HttpResponse{200, 1, bytes, bytes};
    step.hops.push_back(hop);
    run.steps.push_back(step);
    run.artifacts.redirect_url = bytes;
    run.artifacts.assertion = bytes;
    // The same bytes stand under a name that marks a secret and under one that does not.
    run.artifacts.tokens = nlohmann::json{{"access_token", bytes}, {"x", bytes}};
    run.artifacts.userinfo = nlohmann::json{{bytes, bytes}};

    auto file = json::to_pretty(mask::for_disk(run));
    require(text::utf8::is_valid(file));
    // Only a successful read is required; the result is not compared with the run built above,
    // which still holds its unmasked values.
    require(json::read_text<model::Run>(file).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The length is explicit, so zero bytes inside the input are kept; an input of size zero
    // becomes an empty text and still goes through all three functions.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    texts(text);
    values(text);
    run(text);
    return 0;
}
