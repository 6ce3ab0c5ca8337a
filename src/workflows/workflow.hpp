#pragma once
// The interface of a workflow in the catalogue, and the static description
// of its steps and settings. Workflows are stateless: everything they say
// about themselves is constant data, handed out as views.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "model/enums.hpp"
#include "model/run.hpp"
#include "model/run_config.hpp"
#include "model/step_request.hpp"

namespace workflows {

// What a step does.
enum class StepKind {
    Discovery,  // fetches the well-known document: the Configure step
    SignIn,     // opens the authorization endpoint in the browser
    Tokens,     // a token request over the back channel
    Userinfo,   // the userinfo request
    Logout,     // opens the end-session endpoint in the browser
    Signing,    // signs a JWT locally
};

// A configuration entry that a workflow's configuration page shows.
// `Assertion` stands for the signing step's header and claims together.
enum class Setting {
    ClientId,
    Scope,
    ClientAuth,
    ExtraToken,
    RedirectUri,
    PostLogoutRedirectUri,
    Pkce,
    ExtraAuthorize,
    Assertion,
};

struct StepSpec {
    model::StepKey key = model::StepKey::Configure;
    std::string_view title;
    bool optional = false;
    StepKind kind = StepKind::Discovery;

    friend bool operator==(const StepSpec&, const StepSpec&) = default;
};

// What a token answer of a step is compared with. Handed to the caller, never stored.
struct TokenExpectations {
    std::optional<std::string> nonce;  // the nonce an ID token must carry; absent: none required
    bool refresh_allowed = false;      // whether a refresh token is acceptable

    friend bool operator==(const TokenExpectations&, const TokenExpectations&) = default;
};

// What a workflow says of itself: constant data, handed out as views.
struct Description {
    model::WorkflowId id = model::WorkflowId::AuthorizationCode;
    std::string_view label;
    // The short tag shown beside a setup.
    std::string_view note;
    // In run order: a step's position from 1 is its step number.
    std::span<const StepSpec> steps;
    std::span<const Setting> settings;
    // In the order the front-end offers them; the first is a new setup's
    // fallback when its project's method is not among them.
    std::span<const model::ClientAuth> auth_methods;
    // Names of RunConfig entries (read through `workflows::setting`) that a
    // valid configuration fills.
    std::span<const std::string_view> required;
};

class Workflow {
public:
    model::WorkflowId id() const { return description_->id; }
    std::string_view label() const { return description_->label; }
    std::string_view note() const { return description_->note; }
    std::span<const StepSpec> steps() const { return description_->steps; }
    std::span<const Setting> settings() const { return description_->settings; }
    std::span<const model::ClientAuth> auth_methods() const { return description_->auth_methods; }
    std::span<const std::string_view> required() const { return description_->required; }

    virtual std::vector<std::string> problems(const model::RunConfig& config) const;
    // Whether the step can be sent now, and what it would send. Reads the run only.
    virtual model::StepRequest request(model::StepKey key, const model::Run& run) const = 0;
    virtual TokenExpectations token_expectations(model::StepKey key, const model::Run& run) const = 0;

protected:
    constexpr explicit Workflow(const Description& description) : description_(&description) {}
    ~Workflow() = default;
    Workflow(const Workflow&) = default;
    Workflow& operator=(const Workflow&) = default;

private:
    const Description* description_;
};

// The step number of the run's first step with `key`: its position from 1
// in the run's own step list, 0 when the run has no such step.
std::uint32_t step_number(const model::Run& run, model::StepKey key);

// Blocked with "step \"{key}\" sends no request of its own".
model::StepRequest sends_no_request(model::StepKey key);

}  // namespace workflows

template <> struct json::Enum<workflows::StepKind> {
    static constexpr std::array<std::string_view, 6> names{"discovery", "sign_in", "tokens",
                                                           "userinfo",  "logout",  "signing"};
};

template <> struct json::Enum<workflows::Setting> {
    static constexpr std::array<std::string_view, 9> names{"client_id",   "scope",           "client_auth",
                                                           "extra_token", "redirect_uri",    "post_logout_redirect_uri",
                                                           "pkce",        "extra_authorize", "assertion"};
};

// {"key","title","optional","kind"}; only ever written.
template <> struct json::Codec<workflows::StepSpec> {
    static void write(Writer& writer, const workflows::StepSpec& step);
};
