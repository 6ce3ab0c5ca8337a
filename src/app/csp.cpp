#include "app/csp.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace app {

std::string content_security_policy(Build build) {
    // The commands are reached through the web view's script message
    // handler, which no policy governs; connect-src names the IPC endpoints
    // a page of this shell may reach and nothing else.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> directives{{
        {"base-uri", "'none'"},
        {"connect-src", "ipc: http://ipc.localhost"},
        {"default-src", "'self'"},
        {"font-src", "'self'"},
        {"form-action", "'none'"},
        {"frame-ancestors", "'none'"},
        {"img-src", "'self' data:"},
        {"object-src", "'none'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
    }};
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty()) policy += "; ";
        policy += name;
        policy += ' ';
        policy += sources;
        if (name == "connect-src" && build == Build::development) {
            policy += ' ';
            policy += development_socket;
        }
    }
    return policy;
}

}  // namespace app
