#pragma once

// The test identity provider (tests/provider/server.mjs) as a child process:
// started on a free loopback port, stopped by its own pid.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The clients the provider registers; server.mjs lists the same at its top.
namespace provider_clients {

inline constexpr std::string_view public_pkce = "quorvelle-public";

inline constexpr std::string_view basic = "quorvelle-basic";
// Space, colon and plus: only correctly form-encoded Basic credentials pass.
inline constexpr std::string_view basic_secret = "open sesame:basic+1";

inline constexpr std::string_view post = "quorvelle-post";
inline constexpr std::string_view post_secret = "post secret & more=100%";

inline constexpr std::string_view private_key_rsa = "quorvelle-pkjwt-rsa";
inline constexpr std::string_view private_key_p256 = "quorvelle-pkjwt-p256";
inline constexpr std::string_view private_key_p384 = "quorvelle-pkjwt-p384";
inline constexpr std::string_view private_key_ed25519 = "quorvelle-pkjwt-ed25519";

inline constexpr std::string_view client_credentials = "quorvelle-m2m";
inline constexpr std::string_view client_credentials_secret = "m2m secret:42";

// JWT bearer grant without client authentication; the assertion may be
// signed with any of the four client keys.
inline constexpr std::string_view jwt_bearer = "quorvelle-s2s";

// "quorvelle-id-" + the algorithm in lower case, e.g. quorvelle-id-ps384:
// public PKCE clients whose ID tokens are signed with that algorithm.
inline constexpr std::string_view id_token_prefix = "quorvelle-id-";
inline constexpr std::string_view id_token_algorithms[] = {"RS256", "RS384", "RS512", "PS256", "PS384",
                                                           "PS512", "ES256", "ES384", "EdDSA"};
std::string id_token_client(std::string_view algorithm);

inline constexpr std::string_view redirect_uri = "http://127.0.0.1:8765/cb";
inline constexpr std::string_view redirect_uri_localhost = "http://localhost:8765/cb";
inline constexpr std::string_view post_logout_redirect_uri = "http://127.0.0.1:8765/logged-out";
inline constexpr std::string_view post_logout_redirect_uri_localhost = "http://localhost:8765/logged-out";

}  // namespace provider_clients

// PKCS#8 PEM files under tests/provider/keys/; see ProviderProcess::key_path.
namespace provider_keys {
inline constexpr std::string_view client_rsa = "client-rsa.pem";
inline constexpr std::string_view client_p256 = "client-p256.pem";
inline constexpr std::string_view client_p384 = "client-p384.pem";
inline constexpr std::string_view client_ed25519 = "client-ed25519.pem";
}  // namespace provider_keys

inline constexpr std::string_view provider_login = "alice";
inline constexpr std::string_view provider_default_password = "wonderland-pass-1";

struct ProviderOptions {
    // Log in the account and grant consent (and confirm logout) without a
    // person: the pages submit themselves in a browser.
    bool auto_interactions = false;
    std::string password{provider_default_password};
    // Token-endpoint ID tokens carry at_hash unless this is off.
    bool at_hash = true;
    std::vector<std::string> extra_redirect_uris;
    std::vector<std::string> extra_post_logout_redirect_uris;
    std::chrono::milliseconds ready_timeout{20000};
};

class ProviderProcess {
public:
    // Starts the provider and waits for it to listen. Throws
    // std::runtime_error, with what the provider printed, when it does not.
    explicit ProviderProcess(const ProviderOptions& options = {});
    ~ProviderProcess();

    ProviderProcess(const ProviderProcess&) = delete;
    ProviderProcess& operator=(const ProviderProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    // http://127.0.0.1:<port>, no trailing slash.
    const std::string& issuer() const { return issuer_; }
    const std::string& password() const { return password_; }

    std::string discovery_url() const;
    std::string authorization_endpoint() const;
    std::string token_endpoint() const;
    std::string userinfo_endpoint() const;
    std::string jwks_uri() const;
    std::string end_session_endpoint() const;

    // What the provider wrote on its standard error so far.
    std::string log() const;

    // The path of a file under tests/provider/keys/.
    static std::string key_path(std::string_view file_name);
    // The PEM text of one of those files.
    static std::string key_text(std::string_view file_name);

private:
    void stop() noexcept;

    pid_t pid_ = -1;
    int stdin_fd_ = -1;  // closing it also ends the provider
    int stdout_fd_ = -1;
    int log_fd_ = -1;
    std::string log_path_;
    std::uint16_t port_ = 0;
    std::string issuer_;
    std::string password_;
};

}  // namespace testing_support
