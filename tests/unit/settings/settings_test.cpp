#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/enums.hpp"
#include "settings/settings.hpp"

namespace {

using model::ClientAuth;
using model::ClientConfig;
using model::ClientOverrides;
using model::ClientSettings;
using model::Param;
using model::ParamChanges;
using model::SaveTarget;
using model::SharedParam;

// Ids "new-1", "new-2", ... in the order they are asked for.
struct CountingIds {
    int count = 0;
    std::string operator()() { return "new-" + std::to_string(++count); }
};

Param plain(std::string name, std::string value) { return Param::make(std::move(name), std::move(value)); }

// A parameter carrying everything a plain one lacks.
Param decorated(std::string name, std::string value) {
    Param param = Param::from_step(std::move(name), std::move(value), "code", 3);
    param.secret = true;
    param.fill = model::Fill::ClientSecret;
    return param;
}

ClientSettings sample_shared() {
    ClientSettings s;
    s.client_id = "app";
    s.redirect_uri = "http://127.0.0.1:8080/cb";
    s.post_logout_redirect_uri = "http://127.0.0.1:8080/bye";
    s.scope = "openid";
    s.client_auth = ClientAuth::ClientSecretBasic;
    s.pkce = true;
    s.extra_authorize = {{"a1", "prompt", "login"}, {"a2", "ui_locales", "de"}, {"a3", "acr_values", "1"}};
    s.extra_token = {{"t1", "resource", "https://api"}};
    s.assertion_header = "{}";
    s.assertion_claims = "{\"sub\":\"x\"}";
    return s;
}

std::vector<Param> plain_params(const std::vector<SharedParam>& list) {
    std::vector<Param> out;
    for (const auto& entry : list) out.push_back(plain(entry.name, entry.value));
    return out;
}

std::vector<std::tuple<std::string, std::string>> sorted_pairs(const std::vector<Param>& list) {
    std::vector<std::tuple<std::string, std::string>> pairs;
    for (const auto& p : list) pairs.emplace_back(p.name, p.value);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TEST(SettingsInitial, NewProjectValues) {
    ClientSettings s = settings::initial();
    EXPECT_EQ(s.client_id, "");
    EXPECT_EQ(s.redirect_uri, "");
    EXPECT_EQ(s.post_logout_redirect_uri, "");
    EXPECT_EQ(s.assertion_claims, "");
    EXPECT_EQ(s.scope, "openid profile email");
    EXPECT_EQ(s.client_auth, ClientAuth::None);
    EXPECT_TRUE(s.pkce);
    EXPECT_TRUE(s.extra_authorize.empty());
    EXPECT_TRUE(s.extra_token.empty());
    EXPECT_EQ(s.assertion_header, "{\n  \"alg\": \"RS256\",\n  \"typ\": \"JWT\"\n}");
    EXPECT_EQ(s.assertion_header.size(), 36u);
    EXPECT_EQ(s.assertion_header, nlohmann::json({{"alg", "RS256"}, {"typ", "JWT"}}).dump(2));
}

TEST(SettingsResolve, NoOverridesGiveTheSharedSettingsExactly) {
    const ClientSettings s = sample_shared();
    ClientConfig expected;
    expected.client_id = s.client_id;
    expected.redirect_uri = s.redirect_uri;
    expected.post_logout_redirect_uri = s.post_logout_redirect_uri;
    expected.scope = s.scope;
    expected.client_auth = s.client_auth;
    expected.extra_authorize = plain_params(s.extra_authorize);
    expected.extra_token = plain_params(s.extra_token);
    expected.assertion_header = s.assertion_header;
    expected.assertion_claims = s.assertion_claims;

    for (bool shared_pkce : {true, false}) {
        ClientSettings shared = s;
        shared.pkce = shared_pkce;
        auto resolved = settings::resolve(shared, ClientOverrides{});
        EXPECT_EQ(resolved.config, expected);
        EXPECT_EQ(resolved.pkce, shared_pkce);
    }
}

// Each present override wins, the empty text and false included; everything
// else still comes from the shared settings.
TEST(SettingsResolve, PresentOverridesWinEvenWhenEmpty) {
    struct Case {
        const char* name;
        std::function<void(ClientOverrides&)> set;
        std::function<void(settings::Resolved&)> expect;
    };
    const Case cases[] = {
        {"client_id", [](auto& o) { o.client_id = ""; }, [](auto& r) { r.config.client_id = ""; }},
        {"redirect_uri", [](auto& o) { o.redirect_uri = "x"; }, [](auto& r) { r.config.redirect_uri = "x"; }},
        {"post_logout", [](auto& o) { o.post_logout_redirect_uri = ""; },
         [](auto& r) { r.config.post_logout_redirect_uri = ""; }},
        {"scope", [](auto& o) { o.scope = ""; }, [](auto& r) { r.config.scope = ""; }},
        {"client_auth", [](auto& o) { o.client_auth = ClientAuth::None; },
         [](auto& r) { r.config.client_auth = ClientAuth::None; }},
        {"pkce", [](auto& o) { o.pkce = false; }, [](auto& r) { r.pkce = false; }},
        {"assertion_header", [](auto& o) { o.assertion_header = ""; }, [](auto& r) { r.config.assertion_header = ""; }},
        {"assertion_claims", [](auto& o) { o.assertion_claims = " "; },
         [](auto& r) { r.config.assertion_claims = " "; }},
    };
    const ClientSettings shared = sample_shared();
    const settings::Resolved inherited = settings::resolve(shared, ClientOverrides{});
    for (const auto& c : cases) {
        ClientOverrides overrides;
        c.set(overrides);
        settings::Resolved expected = inherited;
        c.expect(expected);
        EXPECT_EQ(settings::resolve(shared, overrides), expected) << c.name;
    }
}

TEST(SettingsParams, KeepsSharedOrderThenAddedAsPlainParams) {
    const std::vector<SharedParam> shared = {{"a", "n1", "v1"}, {"b", "n2", "v2"}, {"c", "n3", "v3"}};
    struct Case {
        const char* name;
        ParamChanges changes;
        std::vector<Param> expected;
    };
    const Case cases[] = {
        {"none", {}, {plain("n1", "v1"), plain("n2", "v2"), plain("n3", "v3")}},
        {"disable middle", {{"b"}, {}}, {plain("n1", "v1"), plain("n3", "v3")}},
        {"unknown id has no effect",
         {{"gone", "t1", "B", "b "}, {}},
         {plain("n1", "v1"), plain("n2", "v2"), plain("n3", "v3")}},
        {"disabled order does not matter", {{"c", "a"}, {}}, {plain("n2", "v2")}},
        {"added after shared",
         {{"a"}, {plain("z", "1"), plain("n1", "v1")}},
         {plain("n2", "v2"), plain("n3", "v3"), plain("z", "1"), plain("n1", "v1")}},
        {"added carry name and value only",
         {{}, {decorated("z", "1")}},
         {plain("n1", "v1"), plain("n2", "v2"), plain("n3", "v3"), plain("z", "1")}},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::params(shared, c.changes), c.expected) << c.name;
}

// Disabled ids go by list: an id of the other list changes nothing.
TEST(SettingsResolve, DisabledIdsApplyToTheirOwnListOnly) {
    ClientSettings shared = sample_shared();
    ClientOverrides overrides;
    overrides.extra_authorize.disabled = {"t1"};
    overrides.extra_token.disabled = {"a1"};
    EXPECT_EQ(settings::resolve(shared, overrides), settings::resolve(shared, ClientOverrides{}));
}

TEST(SettingsPruned, DropsIdsTheSharedListsNoLongerHold) {
    const ClientSettings shared = sample_shared();
    ClientOverrides overrides;
    overrides.scope = "x";
    overrides.pkce = false;
    overrides.extra_authorize = {{"a3", "gone", "t1", "a1", "A1", ""}, {decorated("n", "v")}};
    overrides.extra_token = {{"a2", "t1", "t1"}, {plain("k", "v")}};

    ClientOverrides expected = overrides;
    expected.extra_authorize.disabled = {"a3", "a1"};
    expected.extra_token.disabled = {"t1", "t1"};
    EXPECT_EQ(settings::pruned(overrides, shared), expected);

    // Pruning changes nothing about what a run gets.
    EXPECT_EQ(settings::resolve(shared, settings::pruned(overrides, shared)), settings::resolve(shared, overrides));
}

TEST(SettingsPruned, BlankIdsStayWhileASharedParameterHasOne) {
    ClientSettings shared;
    shared.extra_token = {{"", "n", "v"}};
    ClientOverrides overrides;
    overrides.extra_token.disabled = {"", " "};
    overrides.extra_authorize.disabled = {""};
    auto pruned = settings::pruned(overrides, shared);
    EXPECT_EQ(pruned.extra_token.disabled, std::vector<std::string>{""});
    EXPECT_TRUE(pruned.extra_authorize.disabled.empty());
}

TEST(SettingsParamChanges, GreedyMatchByExactNameAndValue) {
    const std::vector<SharedParam> shared = {{"a", "prompt", "login"}, {"b", "display", "page"}};
    struct Case {
        const char* name;
        std::vector<SharedParam> shared;
        std::vector<Param> effective;
        ParamChanges expected;
    };
    const Case cases[] = {
        {"same list", shared, {plain("prompt", "login"), plain("display", "page")}, {}},
        {"reordered only", shared, {plain("display", "page"), plain("prompt", "login")}, {}},
        {"changed value",
         shared,
         {plain("prompt", "none"), plain("display", "page")},
         {{"a"}, {plain("prompt", "none")}}},
        {"removed", shared, {plain("display", "page")}, {{"a"}, {}}},
        {"empty effective", shared, {}, {{"a", "b"}, {}}},
        {"extra",
         shared,
         {plain("x", "1"), plain("prompt", "login"), plain("display", "page"), plain("y", "2")},
         {{}, {plain("x", "1"), plain("y", "2")}}},
        {"case and spaces count",
         shared,
         {plain("Prompt", "login"), plain("display", "page "), plain("display", "page")},
         {{"a"}, {plain("Prompt", "login"), plain("display", "page ")}}},
        {"decorated matches, added plain",
         shared,
         {decorated("prompt", "login"), decorated("z", "1"), plain("display", "page")},
         {{}, {plain("z", "1")}}},
        {"two equal shared, one effective", {{"a", "n", "v"}, {"b", "n", "v"}}, {plain("n", "v")}, {{"b"}, {}}},
        {"two equal effective, one shared",
         {{"a", "n", "v"}},
         {plain("n", "v"), plain("n", "v")},
         {{}, {plain("n", "v")}}},
        {"empty shared", {}, {plain("n", "v")}, {{}, {plain("n", "v")}}},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::param_changes(c.shared, c.effective), c.expected) << c.name;
}

TEST(SettingsParamChanges, ReorderedListResolvesToTheSharedOrder) {
    const std::vector<SharedParam> shared = {{"a", "n1", "v1"}, {"b", "n2", "v2"}};
    auto changes = settings::param_changes(shared, {plain("n2", "v2"), plain("n1", "v1")});
    EXPECT_EQ(changes, ParamChanges{});
    EXPECT_EQ(settings::params(shared, changes), (std::vector<Param>{plain("n1", "v1"), plain("n2", "v2")}));
}

TEST(SettingsParamChanges, ChangedSharedValueResolvesAfterTheRemainingShared) {
    const std::vector<SharedParam> shared = {{"a", "n1", "v1"}, {"b", "n2", "v2"}, {"c", "n3", "v3"}};
    auto changes = settings::param_changes(shared, {plain("n1", "v1"), plain("n2", "changed"), plain("n3", "v3")});
    EXPECT_EQ(changes, (ParamChanges{{"b"}, {plain("n2", "changed")}}));
    EXPECT_EQ(settings::params(shared, changes),
              (std::vector<Param>{plain("n1", "v1"), plain("n3", "v3"), plain("n2", "changed")}));
}

// Two shared parameters bearing one id (a hand-edited file): disabling the
// dropped one would drop the kept one with it, so the kept one's parameter
// is added back and the run's list is still reproduced.
TEST(SettingsParamChanges, SharedIdBorneTwiceStillReproducesTheList) {
    const std::vector<SharedParam> shared = {{"dup", "n1", "v1"}, {"dup", "n2", "v2"}, {"c", "n3", "v3"}};
    const std::vector<Param> effective = {plain("n3", "v3"), plain("n1", "v1")};
    auto changes = settings::param_changes(shared, effective);
    EXPECT_EQ(changes, (ParamChanges{{"dup"}, {plain("n1", "v1")}}));
    EXPECT_EQ(settings::params(shared, changes), (std::vector<Param>{plain("n3", "v3"), plain("n1", "v1")}));
}

TEST(SettingsOverridesFrom, ResolvedSharedSettingsGiveNoOverrides) {
    for (ClientSettings shared : {sample_shared(), settings::initial(), ClientSettings{}}) {
        auto resolved = settings::resolve(shared, ClientOverrides{});
        EXPECT_EQ(settings::overrides_from(shared, resolved.config, resolved.pkce), ClientOverrides{});
    }
}

TEST(SettingsOverridesFrom, OnlyDifferencesBecomeOverrides) {
    const ClientSettings shared = sample_shared();
    ClientConfig edited = settings::resolve(shared, ClientOverrides{}).config;
    edited.scope = "";
    edited.client_auth = ClientAuth::PrivateKeyJwt;
    edited.assertion_claims = "{\"sub\":\"x\"} ";
    edited.extra_token.push_back(decorated("audience", "api"));

    ClientOverrides expected;
    expected.scope = "";
    expected.client_auth = ClientAuth::PrivateKeyJwt;
    expected.assertion_claims = "{\"sub\":\"x\"} ";
    expected.pkce = false;
    expected.extra_token.added = {plain("audience", "api")};
    EXPECT_EQ(settings::overrides_from(shared, edited, false), expected);
}

// Overrides that hold only real differences come back unchanged from the
// configuration they resolve to.
TEST(SettingsRoundTrip, MinimalOverridesSurviveResolveAndDerive) {
    const ClientSettings shared = sample_shared();
    std::vector<ClientOverrides> cases(5);
    cases[0].client_id = "other";
    cases[0].redirect_uri = "";
    cases[0].pkce = false;
    cases[1].post_logout_redirect_uri = "http://127.0.0.1/x";
    cases[1].client_auth = ClientAuth::None;
    cases[1].assertion_header = "";
    cases[2].extra_authorize = {{"a1", "a3"}, {plain("prompt", "none"), plain("prompt", "select_account")}};
    cases[3].extra_token = {{"t1"}, {plain("resource", "https://other")}};
    cases[3].scope = "openid email";
    cases[3].assertion_claims = "";
    cases[4].extra_authorize.added = {plain("ui_locales", "de")};  // equal to a kept shared one
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto resolved = settings::resolve(shared, cases[i]);
        EXPECT_EQ(settings::overrides_from(shared, resolved.config, resolved.pkce), cases[i]) << i;
    }
}

// Any overrides, minimal or not: deriving and resolving again gives a run the
// same settings and the same parameters, in shared-first order.
TEST(SettingsRoundTrip, DerivedOverridesResolveToTheSameParameters) {
    ClientSettings shared = sample_shared();
    shared.extra_authorize.push_back({"a4", "prompt", "login"});  // equal to a1
    std::vector<ClientOverrides> cases(4);
    cases[0].extra_authorize = {{"a1"}, {}};                             // gives {"a4"} instead
    cases[1].extra_authorize = {{"a2"}, {plain("ui_locales", "de")}};    // nothing to change
    cases[2].extra_authorize = {{"gone", "t1"}, {decorated("x", "1")}};  // unknown ids drop
    cases[3].scope = shared.scope;                                       // equal: inherited
    cases[3].extra_token = {{"t1", "t1"}, {plain("resource", "https://api")}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto first = settings::resolve(shared, cases[i]);
        auto derived = settings::overrides_from(shared, first.config, first.pkce);
        auto again = settings::resolve(shared, derived);
        EXPECT_EQ(again.pkce, first.pkce) << i;
        EXPECT_EQ(again.config.scope, first.config.scope) << i;
        EXPECT_EQ(sorted_pairs(again.config.extra_authorize), sorted_pairs(first.config.extra_authorize)) << i;
        EXPECT_EQ(sorted_pairs(again.config.extra_token), sorted_pairs(first.config.extra_token)) << i;
        EXPECT_EQ(settings::overrides_from(shared, again.config, again.pkce), derived) << i;
    }
}

TEST(SettingsSharedParams, IdsStayWithUnchangedParameters) {
    const std::vector<SharedParam> old = {{"a", "n", "v"}, {"b", "n", "v"}, {"c", "k", "1"}, {"d", "m", "2"}};
    struct Case {
        const char* name;
        std::vector<Param> effective;
        std::vector<SharedParam> expected;
    };
    const Case cases[] = {
        {"unchanged", plain_params(old), old},
        {"reordered",
         {plain("k", "1"), plain("n", "v"), plain("m", "2")},
         {{"c", "k", "1"}, {"a", "n", "v"}, {"d", "m", "2"}}},
        {"changed value gets a new id", {plain("n", "v"), plain("k", "9")}, {{"a", "n", "v"}, {"new-1", "k", "9"}}},
        {"equal ones reuse equal old ones first",
         {plain("n", "v"), plain("x", "0"), plain("n", "v"), plain("n", "v")},
         {{"a", "n", "v"}, {"new-1", "x", "0"}, {"b", "n", "v"}, {"new-2", "n", "v"}}},
        {"exact comparison", {plain("N", "v"), plain("n", " v")}, {{"new-1", "N", "v"}, {"new-2", "n", " v"}}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::shared_params(old, c.effective, CountingIds{}), c.expected) << c.name;
    }
}

TEST(SettingsSharedFrom, TakesTheRunsValuesAndLeavesNoOverride) {
    const ClientSettings old = sample_shared();
    ClientConfig edited;
    edited.client_id = "new-app";
    edited.redirect_uri = "";
    edited.post_logout_redirect_uri = "http://127.0.0.1/out";
    edited.scope = "openid offline_access";
    edited.client_auth = ClientAuth::ClientSecretPost;
    edited.extra_authorize = {plain("acr_values", "1"), decorated("prompt", "login"), plain("prompt", "consent")};
    edited.extra_token = {plain("resource", "https://api"), plain("resource", "https://api")};
    edited.assertion_header = "{\"alg\":\"ES256\"}";
    edited.assertion_claims = "";

    ClientSettings expected;
    expected.client_id = "new-app";
    expected.redirect_uri = "";
    expected.post_logout_redirect_uri = "http://127.0.0.1/out";
    expected.scope = "openid offline_access";
    expected.client_auth = ClientAuth::ClientSecretPost;
    expected.pkce = false;
    expected.extra_authorize = {{"a3", "acr_values", "1"}, {"a1", "prompt", "login"}, {"new-1", "prompt", "consent"}};
    expected.extra_token = {{"t1", "resource", "https://api"}, {"new-2", "resource", "https://api"}};
    expected.assertion_header = "{\"alg\":\"ES256\"}";
    expected.assertion_claims = "";

    const ClientSettings made = settings::shared_from(old, edited, false, CountingIds{});
    EXPECT_EQ(made, expected);
    EXPECT_EQ(settings::overrides_from(made, edited, false), ClientOverrides{});
    EXPECT_EQ(settings::resolve(made, ClientOverrides{}).config.extra_authorize,
              (std::vector<Param>{plain("acr_values", "1"), plain("prompt", "login"), plain("prompt", "consent")}));
}

TEST(SettingsSaveTo, SetupKeepsSharedSettingsProjectTakesTheRuns) {
    const ClientSettings shared = sample_shared();
    ClientConfig config = settings::resolve(shared, ClientOverrides{}).config;
    config.scope = "openid email";
    config.extra_authorize[1].value = "fr";

    auto to_setup = settings::save_to(SaveTarget::Setup, shared, config, true, CountingIds{});
    EXPECT_EQ(to_setup.shared, shared);
    ClientOverrides expected;
    expected.scope = "openid email";
    expected.extra_authorize = {{"a2"}, {plain("ui_locales", "fr")}};
    EXPECT_EQ(to_setup.overrides, expected);

    auto to_project = settings::save_to(SaveTarget::Project, shared, config, false, CountingIds{});
    EXPECT_EQ(to_project.shared, settings::shared_from(shared, config, false, CountingIds{}));
    EXPECT_EQ(to_project.shared.extra_authorize[1].id, "new-1");
    EXPECT_EQ(to_project.overrides, ClientOverrides{});

    // Either way a run of the setup gets the saved configuration back.
    for (const auto& saved : {to_setup, to_project}) {
        auto resolved = settings::resolve(saved.shared, saved.overrides);
        EXPECT_EQ(resolved.config.scope, config.scope);
        EXPECT_EQ(sorted_pairs(resolved.config.extra_authorize), sorted_pairs(config.extra_authorize));
    }
}

TEST(SettingsWithIds, FillsOnlyBlankIdsInListOrder) {
    ClientSettings s = sample_shared();
    s.extra_authorize = {{"", "a", "1"},
                         {"keep", "b", "2"},
                         {" \t\n", "c", "3"},
                         {"keep", "d", "4"},
                         {"\xC2\xA0\xE3\x80\x80", "e", "5"},   // no-break and ideographic space
                         {"\xE2\x80\xA8\xC2\x85", "f", "6"}};  // line separator, next line
    s.extra_token = {{"\xE0\x80\xA0", "g", "7"},               // an overlong space is no white space
                     {" x ", "h", "8"},
                     {"\xE2\x80\x8B", "i", "9"},  // zero-width space is not white space
                     {"", "j", "10"}};

    ClientSettings expected = s;
    expected.extra_authorize[0].id = "new-1";
    expected.extra_authorize[2].id = "new-2";
    expected.extra_authorize[4].id = "new-3";
    expected.extra_authorize[5].id = "new-4";
    expected.extra_token[3].id = "new-5";
    EXPECT_EQ(settings::with_ids(s, CountingIds{}), expected);
}

TEST(SettingsRandomId, TwelveUrlSafeCharacters) {
    const std::string first = settings::random_id();
    EXPECT_EQ(first.size(), 12u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    })) << first;
    EXPECT_NE(first, settings::random_id());

    ClientSettings blank;
    blank.extra_token = {{"", "n", "v"}};
    EXPECT_EQ(settings::with_ids(blank).extra_token[0].id.size(), 12u);
}

}  // namespace
