/*
 * Checks the masking that puts ••• in place of secrets and cookie values in addresses, cookie
 * headers, JSON, request bodies and whole runs. The first tests are tables of input and expected
 * output, fed through small wrappers that parse JSON, mask it and write it compactly. Later tests
 * plant known secrets in a run, in built-up texts and in recorded browser events, then search the
 * masked result for them in several encodings. They also pin what must stay: names, empty values,
 * ordinary parameters and the caller's own run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/base64.hpp"
#include "json/codec.hpp"
#include "mask/mask.hpp"
#include "model/run.hpp"
#include "record_outcome.hpp"
#include "text/utf8.hpp"
#include "url/form.hpp"

namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

// Taking a std::function lets the mask functions and the JSON wrappers below share one table
// runner. The input is printed on failure because the cases of a table share one source line.
void expect_cases(const std::function<std::string(std::string_view)>& operation, const std::vector<TextCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(operation(c.input), c.expected) << "input: " << c.input;
}

// JSON in, compact JSON out.
Json parsed(std::string_view text) { return Json::parse(text); }

// nlohmann objects keep their keys sorted by byte, so an expected text has its keys in that order
// whatever the input order: "name", "value", "path" comes back as "name", "path", "value".
std::string masked_json(std::string_view input) { return json::to_compact(mask::mask(parsed(input))); }
std::string cookies_only_json(std::string_view input) {
    return json::to_compact(mask::mask_cookies_only(parsed(input)));
}
// Takes one event, not a list of them: an array at the top comes back with its cookies in place.
std::string event_json(std::string_view input) { return json::to_compact(mask::mask_event_cookies(parsed(input))); }

// Standard alphabet with padding, the form that the masked "bytes" members are expected to have
// after they are encoded again.
std::string base64(std::string_view bytes) {
    return crypto::base64::encode(bytes, crypto::base64::Alphabet::Standard, crypto::base64::Padding::With);
}

// ---------------------------------------------------------------- names

TEST(MaskNames, SecretNamesIgnoreAsciiCaseOnly) {
    for (const char* name : {"password", "id_token", "assertion", "access_token", "client_secret", "refresh_token",
                             "authorization", "id_token_hint", "client_assertion", "PASSWORD", "Authorization",
                             "ACCESS_TOKEN", "Client_Secret", "iD_tOkEn_HiNt", "Client_Assertion"})
        EXPECT_TRUE(mask::is_secret_key(name)) << name;
    // The whole name has to match: no trimming, no percent-decoding, no prefix or suffix. The last
    // name holds a sharp s, which full Unicode case mapping would turn into "ss" and so into
    // "password"; folding only ASCII letters keeps it apart.
    for (const char* name : {"", "access_token ", " password", "x_access_token", "access%5Ftoken", "passwords", "token",
                             "secret", "id-token", "\xC5\xBFtate", "pa\xC3\x9Fword"})
        EXPECT_FALSE(mask::is_secret_key(name)) << name;
    // Three bullets, U+2022, of three bytes each. The tables below write them directly as •••, so
    // this file has to stay UTF-8.
    EXPECT_EQ(mask::hidden, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
}

// ---------------------------------------------------------------- addresses

TEST(MaskInUrls, MasksSecretParametersAfterSeparators) {
    // A parameter starts after "?", "&" or "#", its name ends at the first "=", and its value runs
    // to the next "&", "#", blank, line feed or quote. A "?" inside a value opens nothing, so in
    // the nested address the name is "next" and the inner password stays. A carriage return counts
    // as part of the value and goes with it, which is why "t1\r\n" turns into "•••\n".
    expect_cases(mask::mask_in_urls,
                 {
                     // A redirect: query and fragment, separators and other values kept.
                     {"https://client.test/cb?code=c0de&access_token=at1&state=st#id_token=it1&state=st",
                      "https://client.test/cb?code=c0de&access_token=•••&state=st#id_token=•••&state=st"},
                     {"https://a.test/cb?ACCESS_TOKEN=x&Id_Token=y", "https://a.test/cb?ACCESS_TOKEN=•••&Id_Token=•••"},
                     // Without "=" nothing is touched.
                     {"a?b&c#d", "a?b&c#d"},
                     {"", ""},
                     // A parameter at the very start has no separator before it.
                     {"password=x&a=1", "password=x&a=1"},
                     {"a=1&password=x", "a=1&password=•••"},
                     // Empty values stay.
                     {"?password=&a=1", "?password=&a=1"},
                     {"?password=#x", "?password=#x"},
                     {"?password=", "?password="},
                     // A nested address: the piece runs from the first "?" to the "&".
                     {"https://a.test/?next=https://b.test/?password=pw&x=1",
                      "https://a.test/?next=https://b.test/?password=pw&x=1"},
                     // The whole value goes, further "=" included.
                     {"?id_token=a=b=c&x=1", "?id_token=•••&x=1"},
                     // Two addresses in a log line.
                     {"GET https://a.test/cb?access_token=t1 then https://b.test/x#id_token=t2 done",
                      "GET https://a.test/cb?access_token=••• then https://b.test/x#id_token=••• done"},
                     // Carriage returns and tabs do not end a piece; line feeds, blanks and quotes do.
                     {"Location: https://a.test/cb#access_token=t1\r\nX: y",
                      "Location: https://a.test/cb#access_token=•••\nX: y"},
                     {"?access_token=a\tb c", "?access_token=••• c"},
                     {"\"https://a/?password=x\"", "\"https://a/?password=•••\""},
                     // Names that are not secret names.
                     {"?access%5Ftoken=x&x_access_token=y&access_token =z",
                      "?access%5Ftoken=x&x_access_token=y&access_token =z"},
                 });
}

// ---------------------------------------------------------------- cookies

TEST(MaskCookies, LineMasksTheFirstValueOnly) {
    // Only the part before the first ";" is looked at, and its value starts after the first "=",
    // so "a=b" goes as a whole. Attributes are copied as they are. Blanks before the "=" stay,
    // while those around the value go with it: " sid = abc ;x" gives " sid =•••;x".
    expect_cases(mask::mask_cookie_line, {
                                             {"sid=abc; Path=/; HttpOnly", "sid=•••; Path=/; HttpOnly"},
                                             {"sid=a=b; Max-Age=60", "sid=•••; Max-Age=60"},
                                             {"flag; Path=/", "flag; Path=/"},
                                             {"sid=; Path=/", "sid=; Path=/"},
                                             {"=abc; Path=/", "=•••; Path=/"},
                                             {" sid = abc ;x", " sid =•••;x"},
                                             {"", ""},
                                         });
}

TEST(MaskCookies, HeaderMasksEveryPairWithOrWithoutBlanks) {
    // Unlike a cookie line, a cookie header has no attributes, so each piece between semicolons is
    // a pair to mask. The blanks after a ";" and a trailing ";" are kept, and a piece without "="
    // or without a value is left alone.
    expect_cases(mask::mask_cookie_header, {
                                               {"a=1; b=2", "a=•••; b=•••"},
                                               // A bare ";" separates pairs too, so no value hides behind it.
                                               {"a=1;b=2", "a=•••;b=•••"},
                                               {"a=1;  b=2;", "a=•••;  b=•••;"},
                                               {"a=1; flag; c=", "a=•••; flag; c="},
                                               {"", ""},
                                           });
}

TEST(MaskCookies, LinesJoinWithLineFeedsOnly) {
    // Each line gets the cookie line rule, so "Path=/" survives in the first case. Carriage
    // returns go, a blank line in the middle stays, and a line feed at the very end is dropped
    // instead of producing an empty last line.
    expect_cases(mask::mask_cookie_lines, {
                                              {"a=1; Path=/\r\nb=2\r\n", "a=•••; Path=/\nb=•••"},
                                              {"a=1\n\nb=2\n", "a=•••\n\nb=•••"},
                                              {"\n", ""},
                                              {"", ""},
                                              {"a=1\r", "a=•••"},
                                          });
}

// ---------------------------------------------------------------- JSON values

TEST(MaskJson, CookieShapedAndSecretMarkedObjectsLoseTheirValue) {
    // An object with name and value loses its value if it also has a path or domain, if "secret"
    // is the boolean true, or if the name is a secret one; the text "true" does not count. A
    // secret name wins over "secret":false. In header entries the name picks the rule instead:
    // Cookie keeps its cookie names, Set-Cookie its attributes too, and Authorization goes whole.
    expect_cases(
        masked_json,
        {
            {R"({"name":"sid","value":"abc","path":"/"})", R"({"name":"sid","path":"/","value":"•••"})"},
            {R"({"domain":"x","name":"sid","value":""})", R"({"domain":"x","name":"sid","value":""})"},
            // Neither mark: the value is an ordinary text.
            {R"({"name":"sid","value":"abc"})", R"({"name":"sid","value":"abc"})"},
            {R"({"name":"sid","value":"https://a/?password=x"})",
             R"({"name":"sid","value":"https://a/?password=•••"})"},
            {R"({"name":"client_secret","value":"s"})", R"({"name":"client_secret","value":"•••"})"},
            {R"({"name":"x","secret":true,"value":"s"})", R"({"name":"x","secret":true,"value":"•••"})"},
            {R"({"name":"x","secret":false,"value":"s"})", R"({"name":"x","secret":false,"value":"s"})"},
            {R"({"secret":"true","value":"s"})", R"({"secret":"true","value":"s"})"},
            {R"({"name":"PASSWORD","secret":false,"value":"s"})",
             R"({"name":"PASSWORD","secret":false,"value":"•••"})"},
            // A secret value that is not a text goes whole.
            {R"({"name":"password","value":123456})", R"({"name":"password","value":"•••"})"},
            // Header entries of a name/value list.
            {R"([{"name":"Cookie","value":"a=1; b=2"},{"name":"set-cookie","value":"c=3; Path=/\nd=4"},{"name":"Authorization","value":"Basic eA=="}])",
             R"([{"name":"Cookie","value":"a=•••; b=•••"},{"name":"set-cookie","value":"c=•••; Path=/\nd=•••"},{"name":"Authorization","value":"•••"}])"},
        });
}

TEST(MaskJson, SecretNamedKeys) {
    // Under a secret key, texts, numbers, arrays and objects are replaced by the one text •••,
    // without descending into them. Null, booleans and empty texts stay, so a reader can still
    // tell an absent token from a hidden one. Elsewhere texts get the address rule and other
    // values pass unchanged.
    expect_cases(masked_json, {
                                  {R"({"access_token":5,"id_token":[1],"password":{"a":1},"refresh_token":""})",
                                   R"({"access_token":"•••","id_token":"•••","password":"•••","refresh_token":""})"},
                                  {R"({"assertion":null,"client_secret":true,"Authorization":"Bearer x"})",
                                   R"({"Authorization":"•••","assertion":null,"client_secret":true})"},
                                  {R"({"a":[{"b":{"Client_Assertion":"x"}}],"n":1.5,"t":false})",
                                   R"({"a":[{"b":{"Client_Assertion":"•••"}}],"n":1.5,"t":false})"},
                                  {R"(["https://a/?password=x",3,null])", R"(["https://a/?password=•••",3,null])"},
                              });
}

TEST(MaskJson, HeaderObjects) {
    // Header names match in any case: COOKIE and Cookie are separate keys here and both are
    // masked. A raw header block without cookies or credentials only gets the address rule, so in
    // the last case the carriage return after the id_token goes with the value while the one after
    // "Found" stays.
    expect_cases(
        masked_json,
        {
            {R"({"Accept":"text/html","Authorization":"Bearer x","COOKIE":"c=3","Cookie":"a=1; b=2","Set-Cookie":"d=4; Path=/\r\ne=5\r\n"})",
             R"({"Accept":"text/html","Authorization":"•••","COOKIE":"c=•••","Cookie":"a=•••; b=•••","Set-Cookie":"d=•••; Path=/\ne=•••"})"},
            {R"({"blockedCookies":[{"blockedReasons":["SameSiteLax"],"cookieLine":"x=1; path=/"}]})",
             R"({"blockedCookies":[{"blockedReasons":["SameSiteLax"],"cookieLine":"x=•••; path=/"}]})"},
            // Raw header blocks go whole when they carry cookies or credentials.
            {R"({"headersText":"HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\n"})", R"({"headersText":"•••"})"},
            {R"({"requestHeadersText":"GET / HTTP/1.1\r\nCOOKIE: a=1\r\n"})", R"({"requestHeadersText":"•••"})"},
            {R"({"requestHeadersText":"GET /me HTTP/1.1\r\nAuthorization: Bearer x\r\n"})",
             R"({"requestHeadersText":"•••"})"},
            {R"({"headersText":"HTTP/1.1 302 Found\r\nLocation: https://a/cb#id_token=x\r\n"})",
             R"({"headersText":"HTTP/1.1 302 Found\r\nLocation: https://a/cb#id_token=•••\n"})"},
        });
}

TEST(MaskJson, BodiesAreMaskedAsBodies) {
    // A body that holds JSON is parsed, masked and written again inside its string, so its blanks
    // vanish and "z" moves behind "access_token". "Body" is not treated as a body and gets the
    // address rule alone, under which a password at the very start has no separator before it and
    // stays.
    expect_cases(masked_json,
                 {
                     {R"({"body":"{ \"z\": 1, \"access_token\": \"x\", \"a\": [ true ] }"})",
                      R"({"body":"{\"a\":[true],\"access_token\":\"•••\",\"z\":1}"})"},
                     {R"({"postData":"username=a&password=p"})", R"({"postData":"username=a&password=•••"})"},
                     // "body" matches byte for byte only.
                     {R"({"Body":"password=p&x=1"})", R"({"Body":"password=p&x=1"})"},
                 });
}

TEST(MaskJson, PostDataEntriesAreDecodedAndMaskedLikePostData) {
    const std::string form = "username=alice&password=Pl%40nted";
    // The s suffix makes a std::string that keeps the NUL in the middle; built from a plain
    // literal, the text would end there.
    const std::string binary = "\x89PNG\r\n\x1a\n\x00\xffIHDR"s;
    // Each entry takes another road: a form in Base64, binary data, text that is not Base64, an
    // address piece that is not Base64, and an element that is not an object. The outer "bytes"
    // carries the same form as the first entry but sits outside postDataEntries.
    Json input = {{"request",
                   {{"postDataEntries", Json::array({{{"bytes", base64(form)}},
                                                     {{"bytes", base64(binary)}},
                                                     {{"bytes", "not base64!"}},
                                                     {{"bytes", "?password=x"}},
                                                     "loose"})}}},
                  {"bytes", base64(form)}};
    Json out = mask::mask(input);
    const auto& entries = out["request"]["postDataEntries"];
    // Decoded, masked as a body and encoded again. The name and user stay readable, and %40
    // disappears with the rest of the password.
    EXPECT_EQ(entries[0]["bytes"], base64("username=alice&password=•••"));
    // Bytes that are not text keep their encoding unless a secret had to go.
    EXPECT_EQ(entries[1]["bytes"], base64(binary));
    EXPECT_EQ(entries[2]["bytes"], "not base64!");
    // Not valid Base64, so it is masked as the text it is and not encoded afterwards.
    EXPECT_EQ(entries[3]["bytes"], "?password=•••");
    EXPECT_EQ(entries[4], "loose");
    // "bytes" elsewhere is no body.
    EXPECT_EQ(out["bytes"], base64(form));
    // A postDataEntries member that is not an array is handled like any other text.
    EXPECT_EQ(mask::mask(Json{{"postDataEntries", "x"}}), (Json{{"postDataEntries", "x"}}));

    // Here the bytes are not valid text but do carry a password, so they cannot be kept as they
    // came. The name is masked even though \xff and a NUL stand directly before "password".
    const std::string binary_with_secret = "\xff\x00password=x"s;
    Json with_secret = {{"postDataEntries", Json::array({{{"bytes", base64(binary_with_secret)}}})}};
    // Decoding with required padding also checks that the result was encoded with padding again.
    auto decoded = crypto::base64::decode(mask::mask(with_secret)["postDataEntries"][0]["bytes"].get<std::string>(),
                                          crypto::base64::Alphabet::Standard, crypto::base64::PadRule::Required);
    ASSERT_TRUE(decoded);
    // Once something is masked the text is made valid UTF-8 too: \xff becomes U+FFFD, three bytes,
    // while the NUL is valid and stays. That change is the reason the binary entry above must come
    // back untouched.
    EXPECT_EQ(crypto::text_of(*decoded), "\xEF\xBF\xBD\0password=•••"s);
}

TEST(MaskJson, CookiesOnlyKeepsEverythingElse) {
    // The narrower rule: tokens, passwords and Authorization stay wherever they stand. The outer
    // object has a name and a value but no path or domain, so it is no cookie and keeps "p". A raw
    // header block goes whole only for a cookie; one with just an Authorization line, which the
    // full mask would hide, is kept.
    expect_cases(
        cookies_only_json,
        {
            {R"({"cookie":{"name":"sid","value":"abc","domain":"x"},"name":"password","value":"p","url":"https://a/?access_token=t"})",
             R"({"cookie":{"domain":"x","name":"sid","value":"•••"},"name":"password","url":"https://a/?access_token=t","value":"p"})"},
            {R"({"headers":{"Authorization":"Bearer x","Cookie":"a=1;b=2","set-cookie":"c=3"},"postData":"password=p"})",
             R"({"headers":{"Authorization":"Bearer x","Cookie":"a=•••;b=•••","set-cookie":"c=•••"},"postData":"password=p"})"},
            {R"({"headersText":"GET / HTTP/1.1\r\nAuthorization: Bearer x\r\n","requestHeadersText":"Cookie: a=1"})",
             R"({"headersText":"GET / HTTP/1.1\r\nAuthorization: Bearer x\r\n","requestHeadersText":"•••"})"},
            {R"([{"password":5},"x",1,null,true])", R"([{"password":5},"x",1,null,true])"},
        });
}

TEST(MaskJson, EventCookiesOnlyInEventsThatCarryThem) {
    // The "method" text of the top-level object decides whether the cookies-only rule runs at all.
    // In the accepted events just the cookies go and the access token in the address remains. A
    // longer name such as Fetch.requestPausedX does not count, nor does a method that is a number,
    // missing, or inside an array; those values come back the same, apart from sorted keys.
    expect_cases(
        event_json,
        {
            {R"({"method":"Network.responseReceivedExtraInfo","params":{"headers":{"set-cookie":"a=1"},"u":"https://a/?access_token=t"}})",
             R"({"method":"Network.responseReceivedExtraInfo","params":{"headers":{"set-cookie":"a=•••"},"u":"https://a/?access_token=t"}})"},
            {R"({"method":"Network.requestWillBeSentExtraInfo","params":{"associatedCookies":[{"cookie":{"name":"s","path":"/","value":"v"}}]}})",
             R"({"method":"Network.requestWillBeSentExtraInfo","params":{"associatedCookies":[{"cookie":{"name":"s","path":"/","value":"•••"}}]}})"},
            {R"({"method":"Network.requestWillBeSent","params":{"request":{"headers":{"Cookie":"a=1"},"url":"https://a/?access_token=t"}}})",
             R"({"method":"Network.requestWillBeSent","params":{"request":{"headers":{"Cookie":"a=•••"},"url":"https://a/?access_token=t"}}})"},
            {R"({"method":"Network.responseReceived","params":{"response":{"headers":{"Set-Cookie":"a=1"}}}})",
             R"({"method":"Network.responseReceived","params":{"response":{"headers":{"Set-Cookie":"a=•••"}}}})"},
            // The paused request carries the request's own headers.
            {R"({"method":"Fetch.requestPaused","params":{"request":{"headers":{"Cookie":"a=1"},"postData":"password=p"}}})",
             R"({"method":"Fetch.requestPaused","params":{"request":{"headers":{"Cookie":"a=•••"},"postData":"password=p"}}})"},
            // Unchanged.
            {R"({"method":"Network.loadingFinished","params":{"headers":{"Cookie":"a=1"}}})",
             R"({"method":"Network.loadingFinished","params":{"headers":{"Cookie":"a=1"}}})"},
            {R"({"method":"Network.","params":{"Cookie":"a=1"}})",
             R"({"method":"Network.","params":{"Cookie":"a=1"}})"},
            {R"({"method":"Page.frameNavigated","params":{"Cookie":"a=1"}})",
             R"({"method":"Page.frameNavigated","params":{"Cookie":"a=1"}})"},
            {R"({"method":"Fetch.requestPausedX","params":{"Cookie":"a=1"}})",
             R"({"method":"Fetch.requestPausedX","params":{"Cookie":"a=1"}})"},
            {R"({"method":5,"params":{"Cookie":"a=1"}})", R"({"method":5,"params":{"Cookie":"a=1"}})"},
            {R"({"params":{"Cookie":"a=1"}})", R"({"params":{"Cookie":"a=1"}})"},
            {R"([{"method":"Network.responseReceived","Cookie":"a=1"}])",
             R"([{"Cookie":"a=1","method":"Network.responseReceived"}])"},
        });
}

// ---------------------------------------------------------------- bodies

TEST(MaskText, FormBodies) {
    // In a form the start of the text opens a parameter as well, and an empty secret value is
    // masked: "client_secret=&" becomes "client_secret=•••&", unlike in addresses. Names that
    // contain "password", such as New_Password, count as secret here. The redirect_uri stays a
    // form value because its address is percent-encoded; the table after this one shows what a raw
    // address does.
    expect_cases(mask::mask_text,
                 {
                     {"grant_type=password&username=alice&password=pw&client_secret=&flag",
                      "grant_type=password&username=alice&password=•••&client_secret=•••&flag"},
                     {"client_secret=s&x=1", "client_secret=•••&x=1"},
                     {"a=1&&New_Password=x&", "a=1&&New_Password=•••&"},
                     {"redirect_uri=https%3A%2F%2Fa.test%2Fcb&client_assertion=eyJ",
                      "redirect_uri=https%3A%2F%2Fa.test%2Fcb&client_assertion=•••"},
                     // A relative address: its parameters are read like any others.
                     {"/cb?access_token=t&id_token=i&state=s", "/cb?access_token=•••&id_token=•••&state=s"},
                     {"/cb?new_password=p&x=1", "/cb?new_password=•••&x=1"},
                     {"state=s#id_token=i", "state=s#id_token=•••"},
                 });
}

TEST(MaskText, TextThatIsNoFormStillLosesItsFirstParameter) {
    // The three cases ending in high bytes close with U+3000, U+0085 and U+202F, which are blanks
    // outside ASCII. They too take the text off the form road, which shows in the empty
    // client_secret staying empty. In the "next=" case the "?" still opens a parameter, since no
    // earlier "?" has started a piece.
    expect_cases(
        mask::mask_text,
        {
            // A raw address or a blank sends the text down the address rule,
            // with the start of the text read as a parameter too.
            {"client_secret=s&redirect_uri=https://a.test/cb", "client_secret=•••&redirect_uri=https://a.test/cb"},
            {"password=x y&a=1", "password=••• y&a=1"},
            {"a=1&password=x y", "a=1&password=••• y"},
            {"a=1&new_password=x y", "a=1&new_password=••• y"},
            {"access_token=t\n", "access_token=•••\n"},
            {"next=https://b.test/?password=pw", "next=https://b.test/?password=•••"},
            // Empty values stay on this road.
            {"client_secret=&x=1\xE3\x80\x80", "client_secret=&x=1\xE3\x80\x80"},
            {"client_secret=&x=1\xC2\x85", "client_secret=&x=1\xC2\x85"},
            {"client_secret=&x=1\xE2\x80\xAF", "client_secret=&x=1\xE2\x80\xAF"},
            // Free text.
            {"no parameters here", "no parameters here"},
            {"see https://a.test/cb#access_token=t for details", "see https://a.test/cb#access_token=••• for details"},
            {"<a href=\"/x?password=p\">", "<a href=\"/x?password=•••\">"},
        });
}

TEST(MaskText, JsonBodies) {
    // Only a text that is one complete object or array is masked as JSON and rewritten compactly.
    // The quoted "password=x" is treated as a form, where a quote does not end a value, so the
    // closing quote goes with the password. The body that breaks off halfway still loses its
    // password because the piece's name ends in "password".
    expect_cases(mask::mask_text, {
                                      {" \n{\"refresh_token\":\"r\", \"b\": {\"id_token\": \"i\"}}\n ",
                                       "{\"b\":{\"id_token\":\"•••\"},\"refresh_token\":\"•••\"}"},
                                      {"[ {\"password\": \"p\"}, \"https://a/?assertion=x\" ]",
                                       "[{\"password\":\"•••\"},\"https://a/?assertion=•••\"]"},
                                      {"{}", "{}"},
                                      // Strings, numbers and literals take the text roads.
                                      {"\"password=x\"", "\"password=•••"},
                                      {"42", "42"},
                                      {"true", "true"},
                                      // Not one JSON value.
                                      {"{\"password\":\"p\"} {}", "{\"password\":\"p\"} {}"},
                                      {"{\"a\":\"x\",\"password=p", "{\"a\":\"x\",\"password=•••"},
                                  });
}

TEST(MaskPasswords, OnlyPasswordPieces) {
    // Splits at "&" alone, so a blank belongs to the value and "a b" goes as a whole. A password
    // piece with "=" is masked even if empty, one without "=" is left as it is, and tokens stay,
    // since this rule looks for passwords only.
    expect_cases(mask::mask_passwords, {
                                           {"username=alice&Password=pw&new_password=&access_token=t",
                                            "username=alice&Password=•••&new_password=•••&access_token=t"},
                                           {"password=a b", "password=•••"},
                                           {"password&x=1&", "password&x=1&"},
                                           {"", ""},
                                       });
}

// ---------------------------------------------------------------- UTF-8

TEST(MaskUtf8, OutputIsAlwaysValid) {
    // Broken bytes stand at the start, inside a value, before a blank and at the end, so that
    // copied parts are tested as well as masked ones. The \xED\xA0\x80 at the end is an encoded
    // surrogate, which UTF-8 forbids.
    const std::string broken = "\xFF?password=x\xC3&cookie=\xE2\x80 a=1\xED\xA0\x80";
    for (const auto& operation : std::vector<std::function<std::string(std::string_view)>>{
             mask::mask_in_urls, mask::mask_cookie_line, mask::mask_cookie_header, mask::mask_cookie_lines,
             mask::mask_text, mask::mask_passwords}) {
        auto out = operation(broken);
        EXPECT_TRUE(text::utf8::is_valid(out)) << out;
    }
    // The broken byte after "x" belongs to the password and vanishes with it; the two outside
    // become U+FFFD.
    EXPECT_EQ(mask::mask_in_urls("\xFF?password=x\xC3&a=\xC3"), "\xEF\xBF\xBD?password=•••&a=\xEF\xBF\xBD");

    // nlohmann accepts any bytes in a string when a value is built, so a key, a member, a cookie
    // and a list element can all be broken here. The method makes the event rule apply to this
    // object.
    Json value = {{std::string("k\xFF"), std::string("v\xFF")},
                  {"headers", {{"Cookie", std::string("a=\xFF")}}},
                  {"method", "Network.requestWillBeSent"},
                  {"list", Json::array({std::string("\xC3")})}};
    // Wrapped in an array, the same value takes the road on which the event rule masks nothing,
    // and its output has to be valid all the same.
    for (const auto& out : {mask::mask(value), mask::mask_cookies_only(value), mask::mask_event_cookies(value),
                            mask::mask_event_cookies(Json::array({value}))})
        EXPECT_TRUE(text::utf8::is_valid(json::to_compact(out)));
}

// ---------------------------------------------------------------- run files

model::Run live_run() {
    // Reads the fixture afresh on each call, so a test can change its run freely without affecting
    // the others.
    auto run = json::read_text<model::Run>(outcome::fixture("runs/authorization_code.json"));
    EXPECT_TRUE(run) << run.error().text();
    return *run;
}

TEST(MaskForDisk, HeadersAndParams) {
    // The header name picks the rule: Authorization goes whole unless empty, Set-Cookie and Cookie
    // get their own rules, and Location and the rest get the address rule. Names keep their
    // spelling and the list its order.
    std::vector<model::Header> headers{
        {"Authorization", "Bearer t"},     {"authorization", ""}, {"Location", "https://c.test/cb#id_token=i&state=s"},
        {"Set-Cookie", "sid=abc; Path=/"}, {"cookie", "a=1;b=2"}, {"Accept", "application/json"}};
    std::vector<model::Header> expected{{"Authorization", "•••"},
                                        {"authorization", ""},
                                        {"Location", "https://c.test/cb#id_token=•••&state=s"},
                                        {"Set-Cookie", "sid=•••; Path=/"},
                                        {"cookie", "a=•••;b=•••"},
                                        {"Accept", "application/json"}};
    EXPECT_EQ(mask::headers_for_disk(headers), expected);

    // A secret parameter with no value yet stays empty and keeps its fill, so the file still says
    // what belongs there; a ••• here would look like a value that had been set.
    auto secret = model::Param::make("client_secret", "");
    secret.secret = true;
    secret.fill = model::Fill::ClientSecret;
    EXPECT_EQ(mask::param_for_disk(secret), secret);

    // The name "x" is not a secret one, so the flag alone causes the masking. Comparing whole
    // parameters shows that the source and the flag are kept.
    auto flagged = model::Param::from_step("x", "v", "assertion", 3);
    flagged.secret = true;
    auto masked = flagged;
    masked.value = "•••";
    EXPECT_EQ(mask::param_for_disk(flagged), masked);

    // Without a flag or a secret name the value gets the address rule; the two lines below show a
    // secret name in mixed case and a name that brings in the cookie header rule.
    auto address = model::Param::make("post_logout", "https://p.test/end?id_token_hint=eyJ&state=s");
    EXPECT_EQ(mask::param_for_disk(address).value, "https://p.test/end?id_token_hint=•••&state=s");
    EXPECT_EQ(mask::param_for_disk(model::Param::make("Refresh_Token", "r")).value, "•••");
    EXPECT_EQ(mask::param_for_disk(model::Param::make("Cookie", "a=1; b=2")).value, "a=•••; b=•••");
}

TEST(MaskForDisk, RunFileHoldsNoSecretAndNoCookieValue) {
    // The values planted below contain "Planted", so one search through the written file covers
    // them. The steps and hops are picked by index, which ties this test to the layout of the
    // fixture.
    model::Run run = live_run();
    run.live = true;
    model::Step& authorize = run.steps.at(1);
    for (auto& hop : authorize.hops) {
        // Loops over the addresses of the lists because a braced list of the vectors themselves
        // would hold copies, and the planted values would never reach the run.
        for (auto* cookies : {&hop.cookies_sent, &hop.cookies_not_sent, &hop.cookies_set, &hop.cookies_refused})
            for (auto& cookie : *cookies) cookie.value = "Planted-" + cookie.name;
    }
    authorize.hops.at(3).body = "login=alice&password=pw-Planted";
    // Cookies sit in a hop twice, as records and as raw headers, and the two are masked
    // differently: the record loses its value, the header keeps its names beside •••.
    authorize.hops.at(3).request_headers.emplace_back("Cookie", "_interaction=Planted-header");
    authorize.hops.at(3).response_headers.emplace_back("Set-Cookie", "_session=Planted-set-header; path=/");
    authorize.hops.at(4).location = "http://127.0.0.1:8410/callback#access_token=at-Planted&state=s";
    model::Step& token = run.steps.at(2);
    token.request->params.push_back(model::Param::make("client_secret", "cs-Planted"));
    token.response->body = R"({"access_token":"at-Planted","id_token":"it-Planted","refresh_token":"rt-Planted"})";
    // The same tokens are stored both as the raw body text and as parsed JSON, so the text rule
    // and the JSON rule are each exercised on them.
    run.artifacts.tokens = Json::parse(token.response->body);
    run.artifacts.assertion = "as-Planted";
    run.artifacts.redirect_url = "http://127.0.0.1:8410/cb?code=c&id_token=it-Planted";
    run.config.client.extra_token.push_back(model::Param::make("client_assertion", "ca-Planted"));
    // A full copy taken before masking. It proves that for_disk leaves the live run as it was, and
    // it is the reference for what the masked copy must keep.
    const model::Run before = run;

    model::Run disk = mask::for_disk(run);
    EXPECT_EQ(run, before);

    const std::string file = json::to_pretty(disk);
    EXPECT_EQ(file.find("Planted"), std::string::npos) << file;
    // In cookie records the value is absent, not replaced by •••.
    for (const auto& step : disk.steps)
        for (const auto& hop : step.hops)
            for (const auto* cookies :
                 {&hop.cookies_sent, &hop.cookies_not_sent, &hop.cookies_set, &hop.cookies_refused})
                for (const auto& cookie : *cookies) EXPECT_FALSE(cookie.value.has_value());

    // Names, attributes and reasons of cookies stay; so does everything copied.
    const auto& hops = disk.steps[1].hops;
    for (std::size_t h = 0; h < hops.size(); ++h) {
        const auto& was = before.steps[1].hops[h];
        // Pointers to members let one loop walk the same list in the masked and the earlier hop.
        for (auto list : {&model::Hop::cookies_sent, &model::Hop::cookies_not_sent, &model::Hop::cookies_set,
                          &model::Hop::cookies_refused}) {
            // ASSERT instead of EXPECT, because the loop below indexes the masked list by the
            // earlier list's size.
            ASSERT_EQ((hops[h].*list).size(), (was.*list).size());
            for (std::size_t c = 0; c < (was.*list).size(); ++c) {
                // The expected cookie is the earlier one with just its value removed, so a change
                // to any compared attribute or reason would fail here.
                auto expected = (was.*list)[c];
                expected.value.reset();
                EXPECT_EQ((hops[h].*list)[c], expected);
            }
        }
    }
    // The authorization code is not under a secret name and stays readable, as "code=c" does in
    // the redirect address below. The claims and the userinfo are copied unchanged too.
    EXPECT_EQ(disk.artifacts.code, before.artifacts.code);
    EXPECT_EQ(disk.artifacts.id_token_claims, before.artifacts.id_token_claims);
    EXPECT_EQ(disk.artifacts.userinfo, before.artifacts.userinfo);
    EXPECT_EQ(disk.artifacts.assertion, "•••");
    EXPECT_EQ(disk.artifacts.tokens, Json::parse(R"({"access_token":"•••","id_token":"•••","refresh_token":"•••"})"));
    EXPECT_EQ(disk.artifacts.redirect_url, "http://127.0.0.1:8410/cb?code=c&id_token=•••");
    EXPECT_EQ(disk.steps[1].hops[3].body, "login=alice&password=•••");
    EXPECT_EQ(disk.config.client.extra_token.back().value, "•••");
    EXPECT_EQ(disk.steps[2].request->params.back().value, "•••");
    EXPECT_EQ(disk.values, before.values);
    EXPECT_EQ(disk.steps[2].checks, before.steps[2].checks);
    EXPECT_TRUE(disk.live);

    // Absent stays absent, empty stays empty.
    run.artifacts = model::Artifacts{};
    // An empty assertion has to stay distinct from an absent one, so it must come back as "" and
    // not as ••• or as no value.
    run.artifacts.assertion = "";
    run.steps[1].request.reset();
    disk = mask::for_disk(run);
    EXPECT_EQ(disk.artifacts.assertion, "");
    EXPECT_FALSE(disk.artifacts.tokens.has_value());
    EXPECT_FALSE(disk.artifacts.redirect_url.has_value());
    EXPECT_FALSE(disk.steps[1].request.has_value());

    // The stored form of a run is its own masked copy.
    model::Run stored = live_run();
    // Only the step at index 5 is compared. Equal text means that masking what is already masked
    // changes nothing there.
    EXPECT_EQ(json::to_pretty(mask::for_disk(stored).steps[5]), json::to_pretty(stored.steps[5]));
}

TEST(MaskForDisk, InvalidUtf8NeverReachesTheFile) {
    model::Run run = live_run();
    // The broken bytes go into fields that hold no secret, so the cleaning has to cover copied
    // fields and not only masked ones.
    run.steps[0].summary = "bad \xFF byte";
    run.steps[0].hops[0].kind = "\xC3";
    run.artifacts.userinfo = Json{{"sub", "\xFF"}};
    auto file = json::to_pretty(mask::for_disk(run));
    EXPECT_TRUE(text::utf8::is_valid(file));
    // Valid bytes are not enough: the file must also read back as a run.
    EXPECT_TRUE(json::read_text<model::Run>(file));
}

// ---------------------------------------------------------------- planted secrets

// Every form in which a planted secret could be written down.
std::vector<std::string> forms_of(const std::string& secret) {
    std::vector<std::string> forms{secret, url::form::encode(secret)};
    std::string percent = url::form::encode(secret);
    // In form encoding "+" stands for a blank and a real plus is written %2B, so replacing each
    // "+" changes blanks only. Searching again from the same position ends, because the inserted
    // "%20" contains no "+".
    for (std::size_t at = percent.find('+'); at != std::string::npos; at = percent.find('+', at))
        percent.replace(at, 1, "%20");
    forms.push_back(percent);
    // Base64 at each of the three alignments: the groups that only the
    // secret's own bytes determine.
    for (std::size_t shift = 0; shift < 3; ++shift) {
        std::string padded = std::string(shift, 'x') + secret;
        std::string encoded = base64(padded);
        // Base64 turns three bytes into four characters. With a shift of 1 or 2 the first group
        // also depends on the padding, and a last group of fewer than three bytes would depend on
        // what follows, so both are left out. For "secret" shifted by 1 the bytes are "xse",
        // "cre", "t": first is 1, last is 2, and the four characters for "cre" are kept.
        std::size_t first = shift == 0 ? 0 : 1, last = padded.size() / 3;
        // A short secret may fill no complete group at some shift. Without this check an empty
        // string would be added, and an empty string is found in any text.
        if (last > first) forms.push_back(encoded.substr(first * 4, (last - first) * 4));
    }
    return forms;
}

// Walks the value depth first and gathers keys as well as texts, since a secret could be left in
// either. Numbers, booleans and null add nothing.
void collect_strings(const Json& value, std::vector<std::string>& out) {
    if (value.is_string()) out.push_back(value.get<std::string>());
    if (value.is_object())
        for (const auto& [key, member] : value.items()) {
            out.push_back(key);
            collect_strings(member, out);
        }
    if (value.is_array())
        for (const auto& element : value) collect_strings(element, out);
}

// The masked text holds none of the secret's forms, nor does any Base64 text in it decode to one.
void expect_hidden(const std::string& masked, const std::string& secret, const std::string& where) {
    for (const auto& form : forms_of(secret))
        EXPECT_EQ(masked.find(form), std::string::npos) << where << ": found " << form << " in " << masked;
    // A masked text that is not JSON, such as an address or a form, has been searched directly
    // above and has no strings to walk.
    auto parsed = json::parse(masked);
    if (!parsed) return;
    std::vector<std::string> strings;
    collect_strings(*parsed, strings);
    for (const auto& text : strings) {
        // Padding is optional here so that texts written without it are decoded as well. Searching
        // the decoded bytes for each form catches, for example, a form-encoded password inside
        // Base64, which the direct search for the secret's own Base64 groups would miss.
        auto decoded =
            crypto::base64::decode(text, crypto::base64::Alphabet::Standard, crypto::base64::PadRule::Optional);
        if (!decoded) continue;
        for (const auto& form : forms_of(secret))
            EXPECT_EQ(crypto::text_of(*decoded).find(form), std::string_view::npos) << where << ": Base64 of " << form;
    }
}

// Gives the name as it is, in upper case, and with every second letter raised from the first on:
// "password" yields "PASSWORD" and "PaSsWoRd". The casts to unsigned char are there because
// toupper is undefined for negative values.
std::vector<std::string> spellings(const std::string& name) {
    std::string upper = name, mixed = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
    return {name, upper, mixed};
}

TEST(MaskPlanted, SecretsUnderEverySecretNameInEveryPosition) {
    // Slash, at sign, plus, equals sign, comma and blank are all in the secret, so its plain,
    // form-encoded and %20 spellings differ and forms_of has distinct texts to look for.
    const std::string secret = "S3cr3t/Pl@nted+Value=ok, really";
    const std::string form = url::form::encode(secret);
    const std::string quoted = Json(secret).dump();
    for (const char* base : {"password", "id_token", "assertion", "access_token", "client_secret", "refresh_token",
                             "authorization", "id_token_hint", "client_assertion"}) {
        for (const auto& name : spellings(base)) {
            // The pair uses the encoded secret, so no separator or blank inside it can cut the
            // value short; the JSON entry uses the quoted one, which keeps the characters as they
            // are.
            const std::string pair = name + "=" + form;
            const std::string entry = "\"" + name + "\":" + quoted;
            // Each position is masked at once and stored with a label, so a failure names both the
            // spelling of the key and the place. The address positions put the parameter after
            // "?", "&" or "#", as mask_in_urls needs a separator; the form positions also put it
            // at the very start.
            const std::vector<std::pair<std::string, std::string>> positions{
                {"query first", mask::mask_in_urls("https://idp.test/cb?" + pair + "&state=s")},
                {"query later", mask::mask_in_urls("https://idp.test/cb?a=1&" + pair)},
                {"fragment", mask::mask_in_urls("https://client.test/cb#state=s&" + pair)},
                {"fragment first", mask::mask_in_urls("https://client.test/cb#" + pair + "&state=s")},
                {"free text", mask::mask_in_urls("redirected to https://client.test/cb#" + pair + " after login")},
                {"header object", masked_json("{\"headers\":{" + entry + "}}")},
                {"header pair", mask::headers_for_disk({{name, secret}}).at(0).second},
                {"parameter", mask::param_for_disk(model::Param::make(name, secret)).value},
                {"name/value entry", masked_json("{\"name\":\"" + name + "\",\"value\":" + quoted + "}")},
                {"JSON body", mask::mask_text("{" + entry + "}")},
                {"nested JSON body", mask::mask_text("{\"a\":[{\"b\":{" + entry + "}}]}")},
                {"non-text JSON", mask::mask_text("{\"" + name + "\":{\"v\":" + quoted + "}}")},
                {"form first", mask::mask_text(pair + "&x=1")},
                {"form later", mask::mask_text("x=1&" + pair)},
                {"form alone", mask::mask_text(pair)},
                {"form with address", mask::mask_text(pair + "&redirect_uri=https://client.test/cb")},
                {"form with line break", mask::mask_text(pair + "\r\n")},
                {"relative address", mask::mask_text("/cb?" + pair + "&x=1")},
                {"postData", masked_json("{\"postData\":\"" + pair + "\"}")},
                {"postDataEntries",
                 masked_json("{\"postDataEntries\":[{\"bytes\":\"" + base64("x=1&" + pair) + "\"}]}")},
                {"postDataEntries first", masked_json("{\"postDataEntries\":[{\"bytes\":\"" + base64(pair) + "\"}]}")},
                {"tokens", json::to_compact(mask::mask(Json{{name, secret}, {"nested", {{name, secret}}}}))},
            };
            for (const auto& [where, masked] : positions) expect_hidden(masked, secret, name + " in " + where);
        }
    }
    // Credentials in raw header blocks.
    expect_hidden(masked_json("{\"requestHeadersText\":\"GET / HTTP/1.1\\r\\nAUTHORIZATION: Basic " +
                              base64("client:" + secret) + "\\r\\n\"}"),
                  secret, "headersText");
}

TEST(MaskPlanted, RecordedBrowserEvents) {
    auto events = json::parse(outcome::fixture("events/signin.events.json"));
    ASSERT_TRUE(events) << events.error().text();
    // The third entry is the last dot-separated part of the second. Listing it alone means that a
    // token cut in pieces, with only its end left over, would still fail.
    const std::vector<std::string> secrets{
        "Hunter2-Pl@nted secret!",
        "eyJhbGciOiJSUzI1NiIsImtpZCI6ImsxIn0.eyJzdWIiOiJhbGljZSIsIm5vbmNlIjoibjcifQ."
        "c2lnbmF0dXJlLXBsYW50ZWQtaWQtdG9rZW4",
        "c2lnbmF0dXJlLXBsYW50ZWQtaWQtdG9rZW4",
        "at-Pl4nted-Front-9c1e",
        "Cl1ent-S3cret-Pl4nted",
    };
    const std::vector<std::string> cookie_values{"ck-interaction-7f3a9", "ck-interaction-sig-2b8d", "ck-legacy-0d4e",
                                                 "ck-session-51b2c"};
    const std::string original = json::to_compact(*events);
    // The fixture really holds what the test plants, in one form or another.
    auto planted_in = [](const std::string& text, const std::string& secret) {
        for (const auto& form : forms_of(secret))
            if (text.find(form) != std::string::npos) return true;
        return false;
    };
    // Without these assertions the checks below would pass trivially if the fixture no longer
    // contained the planted values.
    for (const auto& planted : secrets) ASSERT_TRUE(planted_in(original, planted)) << planted;
    for (const auto& planted : cookie_values) ASSERT_TRUE(planted_in(original, planted)) << planted;

    // The events file.
    const std::string file = json::to_compact(mask::mask(*events));
    for (const auto& planted : secrets) expect_hidden(file, planted, "events file");
    for (const auto& planted : cookie_values) expect_hidden(file, planted, "events file");
    auto masked = json::parse(file);
    ASSERT_TRUE(masked);
    // Masking may not drop or add events; the loop below relies on equal sizes when it compares by
    // index.
    ASSERT_EQ(masked->size(), events->size());
    for (std::size_t i = 0; i < events->size(); ++i) {
        EXPECT_EQ((*masked)[i]["method"], (*events)[i]["method"]);
        EXPECT_EQ((*masked)[i]["params"]["requestId"], (*events)[i]["params"]["requestId"]);
    }
    // What tells the sign-in apart stays readable.
    for (const char* kept : {"login=alice&password=•••", "coya=zP7aZ1cBv0Xd", "stlsl=zS0oK3cTd8Ol7TpMh7Md5U",
                             "_session=•••; path=/", "http://127.0.0.1:8400/auth/Jk2mQ8", "\"name\":\"_interaction\""})
        EXPECT_NE(file.find(kept), std::string::npos) << kept;
    // The login request carries its body twice, as text and as Base64 entries. Both have to be
    // masked to the same result, so encoding the masked text must give the masked entry.
    const auto& login = (*masked)[4]["params"]["request"];
    EXPECT_EQ(login["postDataEntries"][0]["bytes"], base64(login["postData"].get<std::string>()));

    // In memory without kept cookie values: no cookie value, the rest as it came.
    Json gathered = Json::array();
    // Event by event, because mask_event_cookies reads the method at the top level and would leave
    // the cookies in a whole array alone.
    for (const auto& event : *events) gathered.push_back(mask::mask_event_cookies(event));
    const std::string memory = json::to_compact(gathered);
    for (const auto& planted : cookie_values) EXPECT_EQ(memory.find(planted), std::string::npos) << planted;
    // The password and the bearer token must still be there: this rule removes cookie values only,
    // and other secrets are left to the full mask used for the events file.
    EXPECT_NE(memory.find("password=Hunter2-Pl%40nted+secret%21"), std::string::npos);
    EXPECT_NE(memory.find("Bearer at-Pl4nted-Front-9c1e"), std::string::npos);
    // The event at index 16 must come through this rule with its text unchanged.
    EXPECT_EQ(json::to_compact(gathered[16]), json::to_compact((*events)[16]));

    // The recorder's own rule for front-channel bodies.
    EXPECT_EQ(mask::mask_passwords((*events)[4]["params"]["request"]["postData"].get<std::string>()),
              "login=alice&password=•••");
}

}  // namespace
