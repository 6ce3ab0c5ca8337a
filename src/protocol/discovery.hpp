#pragma once
// OpenID Connect discovery: from what the user typed to the address of the
// discovery document, from its answer to the discovered endpoints. The fetch
// itself is the caller's: it sends `request_for` of the address with the
// back-channel sender under the hop kind "discovery" and hands the answer to
// `read_answer`.

#include <map>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "model/endpoints.hpp"
#include "model/request.hpp"

namespace protocol::discovery {

// The endpoint members that the answer gave as JSON strings, unchanged.
using Discovered = std::map<std::string, std::string>;

inline constexpr std::string_view hop_kind = "discovery";
inline constexpr std::string_view well_known_suffix = "/.well-known/openid-configuration";

// An issuer gets the suffix (after its path, trailing "/" removed); an address
// that names a "/.well-known/" document already is kept as typed. Fails with
// "enter the issuer or the well-known URL" or "\"{}\" is not a URL: {}".
error::Result<std::string, std::string> well_known_url(std::string_view input);

// The GET request for the discovery document: no headers, no parameters.
model::HttpRequest request_for(std::string well_known);

// Fails with "the provider answered {}", "the answer is not JSON, so not a
// discovery document" or "the answer is JSON, but not a discovery document:
// it names no endpoint".
error::Result<Discovered, std::string> read_answer(const model::HttpResponse& answer);

// Each field from the member of its name, the empty text when it is missing.
model::Endpoints endpoints_from(const Discovered& discovered);

}  // namespace protocol::discovery
