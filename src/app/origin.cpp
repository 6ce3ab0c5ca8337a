#include "app/origin.hpp"

#include "url/url.hpp"

namespace app {

std::optional<std::string> origin_of(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    std::string origin = parsed->scheme() + "://" + *parsed->host();
    if (auto port = parsed->port()) origin += ":" + std::to_string(*port);
    return origin;
}

bool at_origin(std::string_view address, std::string_view origin) {
    auto found = origin_of(address);
    return found && *found == origin;
}

}  // namespace app
