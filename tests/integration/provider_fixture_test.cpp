// The test provider answers over plain http on loopback, as the engine's
// integration tests expect of it. Exercised with the curl tool, since these
// checks are about the provider, not about the program's HTTP client.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "command.hpp"
#include "provider_test.hpp"

namespace {

using testing_support::ProviderTest;
namespace clients = testing_support::provider_clients;

// Status stays 0 when curl's output has no status line, so a comparison with a real HTTP status
// fails.
struct Answer {
    int status = 0;
    nlohmann::json body;
};

// curl writes the body, then the status on a line of its own.
Answer curl(std::vector<std::string> args) {
    // The proxy exception for every host keeps a proxy set in the environment from taking the
    // loopback requests, and the time limit stops a silent provider from hanging the test.
    std::vector<std::string> argv = {"curl",       "--silent", "--show-error", "--noproxy",     "*",
                                     "--max-time", "20",       "--write-out",  "\n%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testing_support::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.error << result.err;
    Answer answer;
    // The last newline is the one from --write-out. A body may hold its own: "{\n}\n200" splits
    // into "{\n}" and 200.
    auto last = result.out.rfind('\n');
    if (last == std::string::npos) return answer;
    answer.status = std::stoi(result.out.substr(last + 1));
    // With exceptions off, a body that is not JSON becomes a discarded value, so the caller's
    // check of the status can still report what happened.
    answer.body = nlohmann::json::parse(result.out.substr(0, last), nullptr, false);
    return answer;
}

// application/x-www-form-urlencoded, as Basic credentials need it.
std::string form_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes above 127 would be negative as plain char, which std::isalnum does not accept and
    // which would give a negative index into hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high half of the byte comes first: "+" is 0x2B and becomes %2B.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form 24 bits, read back as four groups of six: "Man" gives "TWFu". The casts
        // keep high bytes from spreading their sign over the other bits.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    // One or two bytes left over are padded to four characters: "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    if (size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (rest == 2) v |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Each part is encoded before joining, so the one bare colon is the separator: id "a:b" with
// secret "c+d" becomes "a%3Ab:c%2Bd" before base64.
std::string basic_header(std::string_view id, std::string_view secret) {
    std::string credentials = form_encode(id) + ":" + form_encode(secret);
    return "Authorization: Basic " + base64(credentials);
}

class ProviderFixtureTest : public ProviderTest {};

TEST_F(ProviderFixtureTest, DiscoveryNamesTheIssuerAndItsEndpoints) {
    auto answer = curl({provider().discovery_url()});
    ASSERT_EQ(answer.status, 200);
    const auto& doc = answer.body;
    // A missing field reads as an empty string, so it shows up as a mismatch and not as an
    // exception.
    EXPECT_EQ(doc.value("issuer", ""), provider().issuer());
    EXPECT_EQ(doc.value("authorization_endpoint", ""), provider().authorization_endpoint());
    EXPECT_EQ(doc.value("token_endpoint", ""), provider().token_endpoint());
    EXPECT_EQ(doc.value("userinfo_endpoint", ""), provider().userinfo_endpoint());
    EXPECT_EQ(doc.value("jwks_uri", ""), provider().jwks_uri());
    EXPECT_EQ(doc.value("end_session_endpoint", ""), provider().end_session_endpoint());
}

TEST_F(ProviderFixtureTest, KeySetHoldsRsaEcAndOkpKeys) {
    auto answer = curl({provider().jwks_uri()});
    ASSERT_EQ(answer.status, 200);
    // A multiset keeps duplicates, so a second key of the same kind would fail the comparison too.
    std::multiset<std::string> kinds;
    for (const auto& key : answer.body.at("keys")) {
        std::string kind = key.value("kty", "");
        // RSA keys have no curve. The others are told apart by theirs, as in "EC P-256".
        if (kind != "RSA") kind += " " + key.value("crv", "");
        kinds.insert(kind);
        // In a JWK, "d" holds the private part for RSA, EC and OKP keys alike.
        EXPECT_FALSE(key.contains("d")) << "private part published: " << key.dump();
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{"RSA", "EC P-256", "EC P-384", "OKP Ed25519"}));
}

struct BasicCase {
    const char* name;
    std::string_view client;
    std::string_view secret;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const BasicCase& c, std::ostream* os) { *os << c.name; }

class ClientSecretBasicTest : public ProviderFixtureTest, public ::testing::WithParamInterface<BasicCase> {};

TEST_P(ClientSecretBasicTest, ClientCredentialsWithFormEncodedSecretGetsAToken) {
    auto answer = curl({"--header", basic_header(GetParam().client, GetParam().secret), "--data",
                        "grant_type=client_credentials", provider().token_endpoint()});
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_TRUE(answer.body.at("access_token").is_string());
    EXPECT_EQ(answer.body.value("token_type", ""), "Bearer");
}

// The case names end up in the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Clients, ClientSecretBasicTest,
                         ::testing::Values(BasicCase{"basic", clients::basic, clients::basic_secret},
                                           BasicCase{"m2m", clients::client_credentials,
                                                     clients::client_credentials_secret}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderFixtureTest, BasicSecretSentWithoutFormEncodingIsRefused) {
    // Its "+" reads as a space once decoded, so the secret no longer matches.
    std::string raw = std::string(clients::basic) + ":" + std::string(clients::basic_secret);
    // The same client and secret get a token in the test above once they are form-encoded, so the
    // encoding is the one thing that can cause this refusal.
    auto answer = curl({"--header", "Authorization: Basic " + base64(raw), "--data", "grant_type=client_credentials",
                        provider().token_endpoint()});
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body.value("error", ""), "invalid_client");
}

TEST_F(ProviderFixtureTest, ClientCredentialsWithClientSecretPostGetsAToken) {
    // curl encodes just the part after the first "=", so the secret may hold any character while
    // the field name stays as written.
    auto answer = curl({"--data-urlencode", "grant_type=client_credentials", "--data-urlencode",
                        "client_id=" + std::string(clients::post), "--data-urlencode",
                        "client_secret=" + std::string(clients::post_secret), provider().token_endpoint()});
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_TRUE(answer.body.at("access_token").is_string());
}

}  // namespace
