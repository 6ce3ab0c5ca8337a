/*
 * Reduces addresses to scheme, host and port through one shared parse, so the origin check and the
 * script pattern agree on what the host is. The port is kept apart because one result needs it and
 * the other must omit it.
 */
#include "app/origin.hpp"

#include <cstdint>
#include <utility>

#include "url/url.hpp"

namespace app {

namespace {

// "scheme://host" of an absolute address with a host, with its port if any.
std::optional<std::pair<std::string, std::optional<std::uint16_t>>> scheme_and_host(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    return std::pair{parsed->scheme() + "://" + *parsed->host(), parsed->port()};
}

}  // namespace

std::optional<std::string> origin_of(std::string_view address) {
    auto found = scheme_and_host(address);
    if (!found) return std::nullopt;
    if (found->second) found->first += ":" + std::to_string(*found->second);
    return found->first;
}

bool at_origin(std::string_view address, std::string_view origin) {
    auto found = origin_of(address);
    return found && *found == origin;
}

std::optional<std::string> script_pattern(std::string_view origin) {
    auto found = scheme_and_host(origin);
    if (!found) return std::nullopt;
    return found->first + "/*";
}

}  // namespace app
