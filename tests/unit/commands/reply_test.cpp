/*
 * Checks the exact JSON text that commands::reply writes, comparing whole strings instead of
 * parsed values, so key order, spacing and escaping count too. Command results go through the
 * result overloads and errors through the failure overloads, called here directly with no store or
 * dispatcher between.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "commands/reply.hpp"
#include "error/app_error.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"

namespace {

TEST(Reply, ResultsAreCompact) {
    model::Endpoints endpoints;
    endpoints.issuer = "https://idp.test";
    endpoints.jwks_uri = "https://idp.test/jwks";
    // Keys stand in a fixed order, and an endpoint left empty is written as "" instead of being
    // left out.
    const std::string compact =
        R"({"issuer":"https://idp.test","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"",)"
        R"("jwks_uri":"https://idp.test/jwks","end_session_endpoint":""})";

    EXPECT_EQ(commands::reply::result(endpoints), compact);
    EXPECT_EQ(commands::reply::result(std::vector<model::Endpoints>{}), "[]");
    EXPECT_EQ(commands::reply::result(std::vector<model::Endpoints>{endpoints, endpoints}),
              "[" + compact + "," + compact + "]");
    // An absent optional is null, whereas the empty list above is [].
    EXPECT_EQ(commands::reply::result(std::optional<model::Endpoints>{}), "null");
    EXPECT_EQ(commands::reply::result(std::optional<model::Endpoints>{endpoints}), compact);
    EXPECT_EQ(commands::reply::result(std::vector<model::ClientAuth>{model::ClientAuth::ClientSecretPost,
                                                                     model::ClientAuth::PrivateKeyJwt}),
              R"(["client_secret_post","private_key_jwt"])");
    EXPECT_EQ(commands::reply::nothing, "null");
}

TEST(Reply, ACommandFailureIsTheErrorObject) {
    using error::AppError;
    using error::ErrorCode;
    // The expected texts are raw strings: \n in them is a backslash and an n, the escape for the
    // real line break in the message. The bullets, which are outside ASCII, pass through
    // unescaped.
    const std::pair<AppError, const char*> cases[] = {
        {AppError{ErrorCode::NotFound, "no project with id abc"},
         R"({"code":"not_found","message":"no project with id abc"})"},
        {AppError::invalid(""), R"({"code":"invalid_input","message":""})"},
        {AppError{ErrorCode::Failed, "a \"quoted\" \\ path\nnext"},
         R"({"code":"failed","message":"a \"quoted\" \\ path\nnext"})"},
        {AppError{ErrorCode::BrowserUnavailable, "bullets ••• stay"},
         R"({"code":"browser_unavailable","message":"bullets ••• stay"})"},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(commands::reply::failure(error), expected);
}

TEST(Reply, AnUnreadableArgumentFailsWithTheShellTextAsAString) {
    // The string_view overload answers with a bare JSON string, not with the code and message
    // object that an AppError gives.
    EXPECT_EQ(commands::reply::failure(std::string_view("invalid args `holder` for command `set_client_secret`: "
                                                        "command set_client_secret missing required key holder")),
              R"("invalid args `holder` for command `set_client_secret`: )"
              R"(command set_client_secret missing required key holder")");
    // Quotes inside the text are escaped, so "x" becomes \"x\" in the reply.
    EXPECT_EQ(
        commands::reply::failure(std::string_view(
            R"(invalid args `config` for command `update_project_config`: invalid type: string "x", expected struct Endpoints)")),
        R"("invalid args `config` for command `update_project_config`: invalid type: string \"x\", expected struct Endpoints")");
}

}  // namespace
