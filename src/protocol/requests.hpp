#pragma once
// Building blocks of the requests that steps send. A request never holds a
// client secret, a Basic credential or a signed client assertion: it holds a
// placeholder (empty value, secret, with a fill) that the back-channel sender
// fills in at send time.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "error/result.hpp"
#include "model/param.hpp"
#include "model/request.hpp"
#include "model/run.hpp"
#include "model/run_config.hpp"
#include "model/step_request.hpp"

namespace protocol::requests {

// One configuration entry that a request needs: its name and stored value.
struct Entry {
    std::string_view name;
    std::string_view value;
};

// Blocked with "{name} is empty: fill it in under Configure" for the first
// entry, in the order given, whose value is blank; nothing when all are
// filled or the run ignores validation.
std::optional<model::StepRequest> check_entries(const model::RunConfig& config, std::initializer_list<Entry> entries);

// A parameter that the sender fills in: empty value, secret, with its fill.
model::Param placeholder(std::string name, model::Fill fill);

// A POST, or a GET, of `url` with no headers and no params.
model::HttpRequest post(std::string url);
model::HttpRequest get(std::string url);

// A credential that an earlier step produced, as a secret parameter.
model::Param secret_from_step(std::string name, std::string value, std::string what, std::uint32_t step);

// Appends the client authentication of `client.client_auth`: the client_id
// (as stored, even when empty) and the placeholders of the method.
void add_client_auth(model::HttpRequest& request, const model::ClientConfig& client);

// Merges the user's extra parameters: each one with a non-blank name (taken
// trimmed, with its value as stored, as a plain param) replaces in place the
// first param of that name that the list held before the merge, unless an
// earlier extra already replaced one of that name; otherwise it is appended.
void with_extra(std::vector<model::Param>& params, const std::vector<model::Param>& extras);

// "Basic " and the Base64 of the form-encoded id, ":" and the form-encoded
// secret (RFC 6749, section 2.3.1). The result is a credential: it lives in
// a wiping buffer, as every piece of it on the way does.
crypto::SecretString basic_auth(std::string_view id, std::string_view secret);

// The request's address, normalised, with its params appended to the query
// form-encoded (after any query the address already has, before a fragment);
// or "\"{url}\" is not a URL: {why}". Headers are not used.
error::Result<std::string, std::string> url_with_params(const model::HttpRequest& request);

// The S256 code challenge of a PKCE verifier (RFC 7636): the URL-safe
// Base64, without "=", of the SHA-256 of the verifier's bytes.
std::string code_challenge(std::string_view code_verifier);

// The authorization request of the authorization code flow: a GET of the
// authorization endpoint whose params become the browser address's query.
model::StepRequest authorize_request(const model::Run& run);

}  // namespace protocol::requests
