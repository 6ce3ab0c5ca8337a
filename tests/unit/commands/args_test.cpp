#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "json/codec.hpp"
#include "model/boundary.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"

namespace {

using Json = nlohmann::json;

std::string shown(const model::Holder& holder) { return std::string(json::name_of(holder.kind)) + ":" + holder.id; }
template <class T> std::string shown(const T& value) { return json::to_compact(value); }

// "ok <value>" or the refusal's text.
template <class T> std::string outcome(const Json& args, std::string_view command, std::string_view key) {
    auto read = commands::args::read<T>(args, command, key);
    return read ? "ok " + shown(*read) : read.error();
}

struct Case {
    const char* args;
    const char* command;
    const char* key;
    std::function<std::string(const Json&, std::string_view, std::string_view)> read;
    const char* expected;
};

template <class T> auto as() {
    return
        [](const Json& args, std::string_view command, std::string_view key) { return outcome<T>(args, command, key); };
}

class Argument : public testing::TestWithParam<Case> {};

TEST_P(Argument, IsReadOrRefusedInTheShellsWords) {
    const Case& c = GetParam();
    EXPECT_EQ(c.read(Json::parse(c.args), c.command, c.key), c.expected) << c.args;
}

INSTANTIATE_TEST_SUITE_P(
    Required, Argument,
    testing::Values(
        Case{R"({"projectId": "p1", "holder": {"kind": "setup", "id": "s1"}})", "set_client_secret", "holder",
             as<model::Holder>(), "ok setup:s1"},
        Case{R"({"projectId": "p1"})", "set_client_secret", "holder", as<model::Holder>(),
             "invalid args `holder` for command `set_client_secret`: "
             "command set_client_secret missing required key holder"},
        Case{R"({"holder": ["setup"]})", "set_private_key", "holder", as<model::Holder>(),
             "invalid args `holder` for command `set_private_key`: "
             "invalid length 1, expected adjacently tagged enum Holder"},
        // Keys are matched exactly, in the front-end's camelCase.
        Case{R"({"run_id": "r1"})", "get_run", "runId", as<std::string>(),
             "invalid args `runId` for command `get_run`: command get_run missing required key runId"},
        Case{R"({"runId": "r1"})", "get_run", "runId", as<std::string>(), "ok \"r1\""},
        Case{R"({"runId": 7})", "get_run", "runId", as<std::string>(),
             "invalid args `runId` for command `get_run`: invalid type: integer `7`, expected a string"},
        Case{R"({"keep": "yes"})", "set_keep_cookie_values", "keep", as<bool>(),
             "invalid args `keep` for command `set_keep_cookie_values`: "
             "invalid type: string \"yes\", expected a boolean"},
        Case{R"({"keep": null})", "set_keep_cookie_values", "keep", as<bool>(),
             "invalid args `keep` for command `set_keep_cookie_values`: invalid type: null, expected a boolean"},
        // A payload that is no object holds no keys.
        Case{R"(["r1"])", "get_run", "runId", as<std::string>(),
             "invalid args `runId` for command `get_run`: command get_run missing required key runId"},
        Case{R"(null)", "get_run", "runId", as<std::string>(),
             "invalid args `runId` for command `get_run`: command get_run missing required key runId"}));

INSTANTIATE_TEST_SUITE_P(
    Enumerations, Argument,
    testing::Values(
        Case{R"({"workflow": "jwt_bearer"})", "create_setup", "workflow", as<model::WorkflowId>(), "ok \"jwt_bearer\""},
        Case{R"({"workflow": {"jwt_bearer": null}})", "create_setup", "workflow", as<model::WorkflowId>(),
             "ok \"jwt_bearer\""},
        Case{R"({"workflow": {"jwt_bearer": 1}})", "create_setup", "workflow", as<model::WorkflowId>(),
             "invalid args `workflow` for command `create_setup`: invalid type: integer `1`, expected unit"},
        Case{R"({"workflow": null})", "create_setup", "workflow", as<model::WorkflowId>(),
             "invalid args `workflow` for command `create_setup`: invalid type: null, expected string or map"},
        Case{R"({"target": "both"})", "save_run_config", "target", as<model::SaveTarget>(),
             "invalid args `target` for command `save_run_config`: "
             "unknown variant `both`, expected `setup` or `project`"},
        Case{R"({"step": {}})", "send_step", "step", as<model::StepKey>(),
             "invalid args `step` for command `send_step`: invalid value: map, expected map with a single key"},
        Case{R"({"step": {"token": null, "refresh": null}})", "step_request", "step", as<model::StepKey>(),
             "invalid args `step` for command `step_request`: invalid value: map, expected map with a single key"},
        Case{R"({"step": 1})", "send_step", "step", as<model::StepKey>(),
             "invalid args `step` for command `send_step`: invalid type: integer `1`, expected string or map"},
        Case{R"({"step": "Token"})", "send_step", "step", as<model::StepKey>(),
             "invalid args `step` for command `send_step`: unknown variant `Token`, expected one of `configure`, "
             "`authorize`, `token`, `userinfo`, `refresh`, `logout`, `assertion`"}));

INSTANTIATE_TEST_SUITE_P(
    Records, Argument,
    testing::Values(
        Case{R"({"config": ["https://idp.test"]})", "update_project_config", "config", as<model::Endpoints>(),
             R"(ok {"issuer":"https://idp.test","authorization_endpoint":"","token_endpoint":"",)"
             R"("userinfo_endpoint":"","jwks_uri":"","end_session_endpoint":""})"},
        Case{R"({"config": {"Issuer": "x"}})", "update_project_config", "config", as<model::Endpoints>(),
             R"(ok {"issuer":"","authorization_endpoint":"","token_endpoint":"",)"
             R"("userinfo_endpoint":"","jwks_uri":"","end_session_endpoint":""})"},
        Case{
            R"({"config": null})", "update_project_config", "config", as<model::Endpoints>(),
            "invalid args `config` for command `update_project_config`: invalid type: null, expected struct Endpoints"},
        Case{R"({"config": ["a", "b", "c", "d", "e", "f", "g"]})", "update_project_config", "config",
             as<model::Endpoints>(),
             "invalid args `config` for command `update_project_config`: "
             "invalid length 7, expected fewer elements in array"},
        Case{R"({"config": {"issuer": 1.5}})", "update_project_config", "config", as<model::Endpoints>(),
             "invalid args `config` for command `update_project_config`: "
             "invalid type: floating point `1.5`, expected a string"}));

// An optional argument: a missing key and null both give none.
INSTANTIATE_TEST_SUITE_P(
    Optional, Argument,
    testing::Values(Case{R"({"runId": "r1", "step": "token"})", "send_step", "request",
                         as<std::optional<model::Endpoints>>(), "ok null"},
                    Case{R"({"request": null})", "send_step", "request", as<std::optional<model::Endpoints>>(),
                         "ok null"},
                    Case{R"([])", "send_step", "request", as<std::optional<model::Endpoints>>(), "ok null"},
                    Case{R"({"request": []})", "send_step", "request", as<std::optional<model::Endpoints>>(),
                         R"(ok {"issuer":"","authorization_endpoint":"","token_endpoint":"",)"
                         R"("userinfo_endpoint":"","jwks_uri":"","end_session_endpoint":""})"},
                    Case{R"({"request": "GET"})", "send_step", "request", as<std::optional<model::Endpoints>>(),
                         "invalid args `request` for command `send_step`: "
                         "invalid type: string \"GET\", expected struct Endpoints"}));

TEST(Argument, ReadOptionalIsTheOptionalType) {
    auto args = Json::parse(R"({"request": ["a"]})");
    auto read = commands::args::read_optional<model::Endpoints>(args, "send_step", "request");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->issuer, "a");
    auto none = commands::args::read_optional<model::Endpoints>(args, "send_step", "missing");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

// A call whose payload is raw bytes: every argument, optional ones too.
TEST(Argument, ABytesPayloadIsRefusedForEveryKey) {
    const Json bytes = Json::binary({0x7b, 0x7d});
    EXPECT_EQ(outcome<model::Holder>(bytes, "set_client_secret", "holder"),
              "invalid args `holder` for command `set_client_secret`: "
              "command set_client_secret expected a value for key holder but the IPC call used a bytes payload");
    EXPECT_EQ(outcome<std::optional<model::Endpoints>>(bytes, "send_step", "request"),
              "invalid args `request` for command `send_step`: "
              "command send_step expected a value for key request but the IPC call used a bytes payload");
    auto view = commands::args::read_text_view(bytes, "set_client_secret", "secret");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(),
              "invalid args `secret` for command `set_client_secret`: command set_client_secret "
              "expected a value for key secret but the IPC call used a bytes payload");
}

TEST(Argument, ShellTextsFillTheirPlaceholdersInOrder) {
    EXPECT_EQ(commands::args::missing_key_text("get_run", "runId"), "command get_run missing required key runId");
    EXPECT_EQ(commands::args::bytes_payload_text("get_run", "runId"),
              "command get_run expected a value for key runId but the IPC call used a bytes payload");
    EXPECT_EQ(commands::args::invalid_args_text("runId", "get_run", "why"),
              "invalid args `runId` for command `get_run`: why");
}

// The view into the argument object refuses exactly as reading a text does.
TEST(Argument, TextViewReadsInPlaceWithTheTextsOfAString) {
    const char* cases[] = {
        R"({"secret": "s3cr\"et"})", R"({"secret": ""})",       R"({"secret": 5})",  R"({"secret": null})",
        R"({"secret": ["a"]})",      R"({"secret": {"a": 1}})", R"({"other": "x"})", R"("x")"};
    for (const char* text : cases) {
        const Json args = Json::parse(text);
        auto view = commands::args::read_text_view(args, "set_client_secret", "secret");
        auto copy = commands::args::read<std::string>(args, "set_client_secret", "secret");
        ASSERT_EQ(view.ok(), copy.ok()) << text;
        if (view) {
            EXPECT_EQ(*view, *copy);
            EXPECT_EQ(view->data(), args["secret"].get_ref<const std::string&>().data()) << "not read in place";
        } else {
            EXPECT_EQ(view.error(), copy.error()) << text;
        }
    }
}

}  // namespace
