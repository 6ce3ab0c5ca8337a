// Certificates are always verified: a TLS server on loopback with a
// self-signed certificate is refused before anything is sent, while the
// same server answers a client that does not verify.

#include <gtest/gtest.h>

#include <string>

#include "command.hpp"
#include "piped_process.hpp"
#include "steps/backchannel.hpp"
#include "temp_dir.hpp"

namespace {

TEST(Tls, ASelfSignedCertificateIsRefused) {
    test_files::TempDir dir;
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    // The subjectAltName matches the address the clients use, so a wrong host name cannot be the
    // reason for the refusal. -nodes leaves the key without a passphrase, which the server would
    // otherwise ask for.
    auto made = testing_support::run_command(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // Port 0 lets the system pick a free port, and -www makes the server answer requests with a
    // status page.
    testing_support::PipedProcess server(
        {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"}, {});
    std::string address;
    while (auto line = server.read_line()) {
        if (line->starts_with("ACCEPT ")) {
            address = "https://" + line->substr(7) + "/";
            break;
        }
    }
    ASSERT_FALSE(address.empty()) << server.errors();

    // This control request shows that the server works, so the failure below comes from
    // verification. --noproxy keeps a configured proxy out of the way.
    auto insecure =
        testing_support::run_command({"curl", "--silent", "--insecure", "--noproxy", "*", "--max-time", "10",
                                      "--output", "/dev/null", "--write-out", "%{http_code}", address});
    ASSERT_EQ(insecure.out, "200") << "the server must answer a client that does not verify: " << insecure.err;

    auto client = steps::backchannel::http_client();
    ASSERT_TRUE(client) << client.error();
    auto sent = client->send({"GET", address, {}, std::nullopt});
    ASSERT_FALSE(sent) << "a self-signed certificate was accepted";
    const std::string text = sent.error().text();
    // A refused connection or a timeout would be an error too, so the text has to name the
    // certificate.
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

}  // namespace
