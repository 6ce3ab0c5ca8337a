/*
 * Checks SHA-2 digests against known hex values, and the random source for its length and for
 * fresh output. Each digest comes from the general entry point, is turned into lower-case hex and
 * compared as text, and its byte count must match the size given for that hash. The SHA-256
 * shortcut must agree with the general call.
 */
#include <gtest/gtest.h>

#include "crypto/digest.hpp"
#include "crypto/random.hpp"

namespace {

using crypto::digest::Hash;

std::string hex(const crypto::Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first, so 0x0a becomes "0a" and each byte keeps two digits.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Digest, Fips180Vectors) {
    struct Case {
        Hash hash;
        std::string_view input;
        std::string_view hex;
    };
    const Case cases[] = {
        {Hash::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Hash::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Hash::Sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {Hash::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        auto digest = crypto::digest::digest(c.hash, c.input);
        EXPECT_EQ(hex(digest), c.hex);
        EXPECT_EQ(digest.size(), crypto::digest::size_of(c.hash));
    }
    EXPECT_EQ(crypto::digest::sha256("abc"), crypto::digest::digest(Hash::Sha256, crypto::bytes_of("abc")));
}

TEST(Random, GivesTheCountAskedForAndFreshBytes) {
    EXPECT_TRUE(crypto::random::bytes(0).empty());
    EXPECT_EQ(crypto::random::bytes(9).size(), 9u);
    // Two uniform 32-byte draws are equal with a chance of 1 in 2^256.
    EXPECT_NE(crypto::random::bytes(32), crypto::random::bytes(32));
}

}  // namespace
