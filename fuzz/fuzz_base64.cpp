// Base64 decoding is strict, so whatever it accepts is the one encoding of
// its bytes: any text either decodes to bytes that encode back to the same
// text (padding as its rule says) or is refused with a readable reason; and
// any bytes come back from their own encoding in both alphabets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/base64.hpp"
#include "support.hpp"

namespace {

namespace base64 = crypto::base64;
using fuzz::require;

std::string without_padding(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    return std::string(text);
}

void decoded(std::string_view text, base64::Alphabet alphabet, base64::PadRule rule) {
    auto bytes = base64::decode(text, alphabet, rule);
    if (!bytes) {
        fuzz::require_message(bytes.error());
        return;
    }
    const auto padded = base64::encode(*bytes, alphabet, base64::Padding::With);
    const auto bare = base64::encode(*bytes, alphabet, base64::Padding::Without);
    require(bare == without_padding(text));
    if (rule == base64::PadRule::Required) require(padded == text);
    if (rule == base64::PadRule::Forbidden) require(bare == text);
    if (rule == base64::PadRule::Optional) require(padded == text || bare == text);
}

void encoded(std::string_view bytes, base64::Alphabet alphabet) {
    for (auto padding : {base64::Padding::With, base64::Padding::Without}) {
        auto text = base64::encode(bytes, alphabet, padding);
        require(text.size() == base64::encoded_size(bytes.size(), padding));
        const auto rule = padding == base64::Padding::With ? base64::PadRule::Required : base64::PadRule::Forbidden;
        auto back = base64::decode(text, alphabet, rule);
        require(back && crypto::text_of(*back) == bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    for (auto alphabet : {base64::Alphabet::Standard, base64::Alphabet::UrlSafe}) {
        for (auto rule : {base64::PadRule::Required, base64::PadRule::Forbidden, base64::PadRule::Optional})
            decoded(text, alphabet, rule);
        encoded(text, alphabet);
    }
    auto url = base64::decode_url(text);
    require(url.ok() == base64::decode(text, base64::Alphabet::UrlSafe, base64::PadRule::Forbidden).ok());
    return 0;
}
