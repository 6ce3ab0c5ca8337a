#pragma once
// What the benchmarks that set the program beside the curl tool share: the
// client-credentials token request as the workflow builds it, one send of it
// by the program's sender, and a round of the same request sent N times by
// one curl process.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "command.hpp"
#include "http/client.hpp"
#include "protocol/requests.hpp"
#include "steps/backchannel.hpp"
#include "url/form.hpp"
#include "workflows/catalogue.hpp"

namespace bench_curl {

// The token request of a client-credentials run with client_secret_basic.
inline model::HttpRequest client_credentials_request(const model::RunConfig& config) {
    model::Run run;
    run.workflow = model::WorkflowId::ClientCredentials;
    run.steps = workflows::new_steps(run.workflow);
    run.config = config;
    auto prepared = workflows::workflow(run.workflow).request(model::StepKey::Token, run);
    auto* ready = std::get_if<model::StepRequest::Ready>(&prepared.state);
    if (!ready) throw std::runtime_error("the workflow did not build the token request");
    return ready->request;
}

// The request sent once by the program's own sender with `client`: "" or why
// it failed (no answer, or an answer other than 200).
inline std::string send_with_sender(const http::Client& client, const model::HttpRequest& request,
                                    const steps::backchannel::Credentials& credentials) {
    auto sent = steps::backchannel::send(client, request, "token", credentials, 0);
    if (!sent) return sent.error();
    if (sent->response.status != 200) return "the provider answered " + std::to_string(sent->response.status);
    return "";
}

// A curl config of `count` sections, "next" between them, sending the bytes
// the sender sends: the form body, Basic credentials as the sender fills
// them in, the same user agent and Accept. Every option is repeated, since
// --next resets all but the global ones. `close` asks for a connection each.
inline void write_round(const std::filesystem::path& path, const model::HttpRequest& request,
                        const steps::backchannel::Credentials& credentials, int count, bool close) {
    std::vector<url::form::PairView> pairs;
    for (const auto& param : request.params) pairs.emplace_back(param.name, param.value);
    const std::string body = steps::backchannel::form_body(pairs);
    const auto authorization =
        protocol::requests::basic_auth(credentials.config.client.client_id, credentials.client_secret->view());
    std::ofstream out(path);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out << "next\n";
        out << "url = \"" << request.url << "\"\n"
            << "silent\nshow-error\nnoproxy = \"*\"\n"
            << "user-agent = \"" << http::user_agent << "\"\n"
            << "header = \"Accept: " << http::default_accept << "\"\n"
            << "header = \"Authorization: " << authorization.view() << "\"\n"
            << (close ? "header = \"Connection: close\"\n" : "") << "data-raw = \"" << body << "\"\n"
            << "output = \"/dev/null\"\n"
            << "write-out = \"%{http_code} %{num_connects}\\n\"\n";
    }
}

struct Round {
    int answered = 0;     // answers of 200
    long connects = 0;    // connections opened
    std::string failure;  // empty when every request of the round got a 200
};

// Runs one round of the config at `path`, which holds `count` requests.
inline Round run_round(const std::filesystem::path& path, int count) {
    auto result = testing_support::run_command({"curl", "-K", path.string()});
    Round round;
    std::istringstream lines(result.out);
    int status = 0;
    long connected = 0;
    while (lines >> status >> connected) {
        if (status == 200) ++round.answered;
        round.connects += connected;
    }
    if (result.exit_code != 0 || round.answered != count) {
        round.failure = "curl: " + std::to_string(round.answered) + " answers of 200, exit " +
                        std::to_string(result.exit_code) + ": " + result.error + result.err;
    }
    return round;
}

}  // namespace bench_curl
