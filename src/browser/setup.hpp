#pragma once
// The set-up of a browsing session over its DevTools connection: choose or
// open a page, attach to it in a flattened session, enable the Network and
// Page domains, and arm the Fetch domain to pause the requests to the
// redirect URI.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "browser/cdp/client.hpp"
#include "error/chain.hpp"
#include "error/result.hpp"

namespace browser {

// The target id of the first entry of "targetInfos" whose type is "page",
// unchanged (null when it has none); nothing when there is no such entry.
std::optional<nlohmann::json> first_page(const nlohmann::json& targets);

// The params of "Fetch.enable": requests that begin with the redirect URI,
// in the form the browser requests it, and the icon request of its origin,
// paused before they are sent.
nlohmann::json fetch_enable_params(const std::string& redirect_uri);

// The page session's id, or the first failure ("the browser gave no session"
// when attaching gave no text id). Nothing is armed for an empty redirect
// URI.
boost::asio::awaitable<error::Result<std::string, error::Chain>> set_up(const cdp::Cdp& client,
                                                                        const std::string& redirect_uri);

}  // namespace browser
