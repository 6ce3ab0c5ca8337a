/*
 * Turns JWK JSON into keys that can verify signatures, and picks the one a token needs. The
 * members are first read as plain text; kty then selects a builder, which decodes the Base64url
 * values, checks them and has OpenSSL make an EVP_PKEY, while an oct key keeps its raw secret.
 * Reading a set does this for each member and sorts the results into usable and skipped keys, and
 * key selection searches the two lists in that order.
 */
#include "jose/jwk.hpp"

#include <array>

#include <openssl/core_names.h>

#include "crypto/base64.hpp"
#include "crypto/openssl.hpp"
#include "jose/private_key.hpp"
#include "jose/signature.hpp"
#include "json/codec.hpp"

namespace jose {

namespace ossl = crypto::ossl;
using crypto::Bytes;

namespace {

// Only kty is required when the JSON is read. Which other members must be present depends on kty,
// so the builders below report a missing one themselves.
struct JwkMembers {
    std::string kty;
    std::optional<std::string> kid;
    std::optional<std::string> alg;
    std::optional<std::string> use;
    std::optional<std::string> crv;
    std::optional<std::string> n;
    std::optional<std::string> e;
    std::optional<std::string> x;
    std::optional<std::string> y;
    std::optional<std::string> k;
};

constexpr std::array<std::string_view, 4> key_types{"EC", "RSA", "OKP", "oct"};

// JWK "alg" values a key may carry, and how messages name them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> encryption_algs{
    {{"RSA1_5", "RSA1_5"}, {"RSA-OAEP", "RSA_OAEP"}, {"RSA-OAEP-256", "RSA_OAEP_256"}}};

// An absent alg stays absent, and a JWS name passes unchanged. An encryption name is accepted in
// its message form, "RSA-OAEP" becoming "RSA_OAEP"; as no JWS algorithm is called that,
// check_key_alg then refuses the key for any token.
error::Result<std::optional<std::string>, std::string> key_alg_name(const std::optional<std::string>& alg) {
    if (!alg || algorithm_named(*alg)) return alg;
    for (auto [name, shown] : encryption_algs)
        if (*alg == name) return std::optional<std::string>(std::string(shown));
    return error::fail("unknown key algorithm \"" + *alg + "\"");
}

using Decoded = error::Result<Bytes, std::string>;

// Keeps two failures apart: a member that is absent, and one whose text does not decode. The name
// is there for the message only.
Decoded member_bytes(const std::optional<std::string>& value, std::string_view name) {
    if (!value) return error::fail(json::missing_field(name).message);
    // Padding is not part of the JWK form, but costs nothing to accept.
    auto bytes = crypto::base64::decode(*value, crypto::base64::Alphabet::UrlSafe, crypto::base64::PadRule::Optional);
    if (!bytes) return error::fail(std::string(name) + " is not Base64url: " + bytes.error());
    return bytes;
}

using Built = error::Result<std::shared_ptr<EVP_PKEY>, std::string>;

// Makes a public key from the values pushed into bld. The builder refers to pushed numbers,
// strings and bytes without copying them until OSSL_PARAM_BLD_to_param runs, so the caller must
// keep them alive through this call.
Built from_params(const char* type, OSSL_PARAM_BLD* bld, const char* failure) {
    ossl::Params params(OSSL_PARAM_BLD_to_param(bld));
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        // OpenSSL queues its errors per thread. The caller's text is reported instead, and entries
        // left behind could be mistaken for those of a later call.
        ossl::clear_errors();
        return error::fail(std::string(failure));
    }
    // The shared pointer takes over the one reference that EVP_PKEY_fromdata handed out and frees
    // it with the last copy.
    return std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free);
}

Built rsa_key(const JwkMembers& m) {
    auto n = member_bytes(m.n, "n");
    if (!n) return error::fail(n.error());
    auto e = member_bytes(m.e, "e");
    if (!e) return error::fail(e.error());
    ossl::Bignum bn_n(BN_bin2bn(n->data(), static_cast<int>(n->size()), nullptr));
    ossl::Bignum bn_e(BN_bin2bn(e->data(), static_cast<int>(e->size()), nullptr));
    ossl::ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bn_n || !bn_e || !bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()) != 1)
        return error::fail(ossl::error_text("out of memory"));
    // Bits are counted from the highest one set, so leading zero bytes do not help a short
    // modulus: 256 bytes that begin with 0x01 make 255 * 8 + 1 = 2041 bits, not 2048.
    int bits = BN_num_bits(bn_n.get());
    if (bits < min_rsa_bits)
        return error::fail("the RSA key has " + std::to_string(bits) + " bits: at least " +
                           std::to_string(min_rsa_bits) + " are needed");
    if (BN_is_zero(bn_e.get()) || !BN_is_odd(bn_e.get()))
        return error::fail(std::string("e is not a valid RSA exponent"));
    return from_params("RSA", bld.get(), "n and e are not an RSA public key");
}

Built ec_key(const JwkMembers& m) {
    if (!m.crv) return error::fail(json::missing_field("crv").message);
    std::size_t size;
    if (*m.crv == "P-256")
        size = 32;
    else if (*m.crv == "P-384")
        size = 48;
    else
        return error::fail("EC keys on curve \"" + *m.crv + "\" are not supported: only P-256 and P-384 are");
    auto x = member_bytes(m.x, "x");
    if (!x) return error::fail(x.error());
    auto y = member_bytes(m.y, "y");
    if (!y) return error::fail(y.error());
    // The coordinates must have their full width, leading zeros included. A 31-byte x would move y
    // forward by one byte in the point built below.
    if (x->size() != size || y->size() != size)
        return error::fail("x and y of a " + *m.crv + " key have " + std::to_string(size) + " bytes each");
    // OpenSSL takes the point as one string, 0x04 followed by x and y: 1 + 32 + 32 = 65 bytes for
    // P-256 and 97 for P-384.
    Bytes point{0x04};  // uncompressed
    point.insert(point.end(), x->begin(), x->end());
    point.insert(point.end(), y->begin(), y->end());
    ossl::ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, m.crv->c_str(), 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return error::fail(ossl::error_text("out of memory"));
    // Kept in a variable because from_params receives a bare pointer to it, and because the check
    // below gives the same reason.
    std::string not_on_curve = "x and y are not a point on " + *m.crv;
    auto key = from_params("EC", bld.get(), not_on_curve.c_str());
    if (!key) return key;
    ossl::PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
    // Confirms that the point is a valid public key of its curve; well-sized coordinates alone do
    // not show that.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        ossl::clear_errors();
        return error::fail(not_on_curve);
    }
    return key;
}

Built okp_key(const JwkMembers& m) {
    if (!m.crv) return error::fail(json::missing_field("crv").message);
    if (*m.crv != "Ed25519")
        return error::fail("OKP keys on curve \"" + *m.crv + "\" are not supported: only Ed25519 is");
    auto x = member_bytes(m.x, "x");
    if (!x) return error::fail(x.error());
    if (x->size() != 32) return error::fail(std::string("x of an Ed25519 key has 32 bytes"));
    // An Ed25519 public key is its 32 raw bytes, so it needs neither a parameter builder nor a
    // curve name.
    EVP_PKEY* raw = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x->data(), x->size());
    if (!raw) return error::fail(ossl::error_text("x is not an Ed25519 public key"));
    return std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free);
}

// Works on the raw JSON because it serves keys that read_jwk has refused, for which there is no
// Jwk to ask. With the kid saved, choose_key can say why that key is unusable instead of calling
// it unknown. A kid that is not a string counts as none.
std::optional<std::string> kid_of(const nlohmann::json& key) {
    if (key.is_object()) {
        auto it = key.find("kid");
        if (it != key.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view kid) { return "\"" + std::string(kid) + "\""; }

}  // namespace

}  // namespace jose

template <> struct json::Record<jose::JwkMembers> {
    using M = jose::JwkMembers;
    static constexpr std::string_view name = "Jwk";
    static constexpr auto fields =
        std::tuple{required("kty", &M::kty), field("kid", &M::kid), field("alg", &M::alg), field("use", &M::use),
                   field("crv", &M::crv),    field("n", &M::n),     field("e", &M::e),     field("x", &M::x),
                   field("y", &M::y),        field("k", &M::k)};
};

namespace jose {

error::Result<Jwk, std::string> read_jwk(const nlohmann::json& key) {
    auto members = json::read_value<JwkMembers>(key);
    if (!members) return error::fail(members.error().text());
    const JwkMembers& m = *members;
    auto alg = key_alg_name(m.alg);
    if (!alg) return error::fail(alg.error());

    Jwk jwk;
    jwk.kid = m.kid;
    jwk.alg = *alg;
    jwk.use = m.use;
    // Starts as a failure to have a value at all; each branch that reaches the check below has
    // replaced it.
    Built built = error::fail(std::string());
    if (m.kty == "RSA") {
        built = rsa_key(m);
    } else if (m.kty == "EC") {
        built = ec_key(m);
    } else if (m.kty == "OKP") {
        built = okp_key(m);
    } else if (m.kty == "oct") {
        auto k = member_bytes(m.k, "k");
        if (!k) return error::fail(k.error());
        // An HMAC under an empty key can be computed by anyone, so it would prove nothing.
        if (k->empty()) return error::fail(std::string("k is empty"));
        jwk.kind = KeyKind::Oct;
        jwk.secret = std::move(*k);
        // Returns early, as there is no EVP_PKEY to build: public_key stays null, and
        // verify_compact uses the secret for this kind.
        return jwk;
    } else {
        return error::fail(json::unknown_variant(m.kty, key_types.data(), key_types.size()).message);
    }
    if (!built) return error::fail(built.error());
    jwk.public_key = std::move(*built);
    // The kind comes from the finished key, since kty alone does not tell P-256 from P-384.
    jwk.kind = kind_of(jwk.public_key.get());
    return jwk;
}

KeySet read_key_set(const nlohmann::json& document) {
    KeySet set;
    if (!document.is_object()) return set;
    auto keys = document.find("keys");
    if (keys == document.end() || !keys->is_array()) return set;
    // Every member ends up in exactly one list. Of three members with a broken second one, keys
    // gets two, and skipped gets one with index 1.
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const auto& member = (*keys)[i];
        auto jwk = read_jwk(member);
        if (jwk)
            set.keys.push_back(std::move(*jwk));
        else
            set.skipped.push_back({i, kid_of(member), jwk.error()});
    }
    return set;
}

error::Result<KeySet, std::string> read_key_set_text(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return error::fail("the key set does not parse: " + document.error().text());
    return read_key_set(*document);
}

// The result points into set.keys, so the set must outlive it and its keys must not be changed
// meanwhile.
error::Result<const Jwk*, std::string> choose_key(const KeySet& set, const std::optional<std::string>& kid) {
    if (kid) {
        // Usable keys are searched first, so a skipped key that shares its kid with a usable one
        // does no harm. A key without a kid never matches here.
        for (const auto& key : set.keys)
            if (key.kid == kid) return &key;
        for (const auto& skipped : set.skipped)
            if (skipped.kid == kid)
                return error::fail("the signing key with kid " + in_quotes(*kid) +
                                   " cannot be used: " + skipped.reason);
        return error::fail("no signing key with kid " + in_quotes(*kid) + " in the provider's key set");
    }
    // Skipped keys do not count: one usable key beside two skipped ones is still chosen, while two
    // usable keys, or none, are an error.
    if (set.keys.size() == 1) return &set.keys.front();
    return error::fail("the token names no kid, and the key set has " + std::to_string(set.keys.size()) +
                       " signing keys to choose from");
}

// A key without an alg passes. One for RS256 refuses an RS512 token although both use RSA keys;
// verify_compact compares just the kind of key, so this finer check is a separate call.
error::Result<error::Unit, std::string> check_key_alg(const Jwk& key, Algorithm token_alg) {
    if (key.alg && *key.alg != name_of(token_alg))
        return error::fail("the token says " + std::string(name_of(token_alg)) + ", its key is for " + *key.alg);
    return error::Unit{};
}

}  // namespace jose
