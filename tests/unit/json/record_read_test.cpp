// Reading records: object and array forms, defaults, required keys, value
// types and integer ranges, from text (with positions) and from parsed values.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_checks.hpp"

namespace {

// A record whose missing key takes a default other than the type's empty value.
struct Options {
    bool pkce = true;
    std::uint16_t port = 8080;
};

}  // namespace

// The unnamed namespace is closed above because a specialisation of `json::Record` must stand in a
// namespace that encloses `json`. It must also come before the first use of
// `json::Record<Options>`, or the program is ill-formed.
template <> struct json::Record<Options> {
    static constexpr std::string_view name = "Options";
    // The order here is the order of the array form: `[false]` sets `pkce` and leaves `port`
    // alone. Swapping the two would change what such an array means.
    static constexpr auto fields = std::tuple{field("pkce", &Options::pkce), field("port", &Options::port)};
};

namespace {

using json_test::read_ok;

using json_test::check_reads;

// A row gives a text, the outcome of reading it and, where that differs, the outcome of reading
// the value parsed from it; `-` marks text that is not valid JSON and so has no parsed value. Keys
// match by case and only known keys are held to be unique, so `Issuer`, `ISSUER` and two `x` all
// pass. A repeated `issuer` is refused in text only, since a parsed object has already kept just
// one entry per key.
TEST(JsonRecordRead, Endpoints) {
    // A scalar of the wrong type is refused at its last character, a list or object at its opening
    // bracket, before its content is read: `-5.25` ends at column 17, while `["x"]` in the same
    // place gives column 13. A repeated key is refused at its closing quote, so a space after it
    // changes nothing. A seventh array element is refused where it starts: the bracket and six
    // elements of four characters, commas included, fill 25 columns, which gives 26.
    check_reads<model::Endpoints>({
        {"{}", "ok"},
        {"[]", "ok"},
        {" \n{ } \n", "ok"},
        {R"(["a","b"])", "ok"},
        {R"({"Issuer":"x","ISSUER":"y","x":1,"x":[1,{"a":null}],"y":{"z":-1.5e3}})", "ok"},
        {R"(["a","b","c","d","e","f","g"])", "trailing characters at line 1 column 26",
         "invalid length 7, expected fewer elements in array"},
        {R"(["a","b","c","d","e","f",])", "trailing comma at line 1 column 26", "-"},
        {R"(["a","b","c","d","e","f" 1])", "trailing characters at line 1 column 26", "-"},
        {R"({"issuer":"a","issuer":"b"})", "duplicate field `issuer` at line 1 column 22", "ok"},
        {R"({"issuer":"a","issuer" : "b"})", "duplicate field `issuer` at line 1 column 22", "ok"},
        {R"({"jwks_uri":null})", "invalid type: null, expected a string at line 1 column 16"},
        {R"({"jwks_uri":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"jwks_uri":-5.25})", "invalid type: floating point `-5.25`, expected a string at line 1 column 17"},
        {R"({"jwks_uri":true})", "invalid type: boolean `true`, expected a string at line 1 column 16"},
        {R"({"jwks_uri":["x"]})", "invalid type: sequence, expected a string at line 1 column 13"},
        {R"({"jwks_uri":{}})", "invalid type: map, expected a string at line 1 column 13"},
        {R"({"jwks_uri": {"a":1}})", "invalid type: map, expected a string at line 1 column 14"},
        {R"("x")", "invalid type: string \"x\", expected struct Endpoints at line 1 column 3"},
        {"5", "invalid type: integer `5`, expected struct Endpoints at line 1 column 1"},
        {"null", "invalid type: null, expected struct Endpoints at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct Endpoints at line 1 column 4"},
        {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"({"issuer":"a",})", "trailing comma at line 1 column 15", "-"},
        {R"({"issuer":"a")", "EOF while parsing an object at line 1 column 13", "-"},
        {R"({"issuer" "a"})", "expected `:` at line 1 column 11", "-"},
        {"[", "EOF while parsing a list at line 1 column 1", "-"},
        {"{", "EOF while parsing an object at line 1 column 1", "-"},
        {R"({"issuer":"a"} x)", "trailing characters at line 1 column 16", "-"},
        {R"({"issuer":"a"}{})", "trailing characters at line 1 column 15", "-"},
    });
}

TEST(JsonRecordRead, EndpointsValues) {
    auto array = read_ok<model::Endpoints>(R"(["a","b"])");
    // Array elements fill the fields in declared order, and a short array leaves the rest at their
    // defaults, here four empty strings.
    EXPECT_EQ(array, (model::Endpoints{"a", "b", "", "", "", ""}));
    // `ISSUER` is skipped as an unknown key, so it neither sets the field nor counts as a
    // duplicate. The spaces inside the value must survive.
    EXPECT_EQ(read_ok<model::Endpoints>(R"({"ISSUER":"x","issuer":" a "})").issuer, " a ");
    EXPECT_EQ(read_ok<model::Endpoints>("[]"), model::Endpoints{});
    // This goes through the parsed-value reader, which has to skip unknown keys just as the text
    // reader does.
    auto value = json::read_value<model::Endpoints>(nlohmann::json::parse(R"({"token_endpoint":"t","zzz":1})"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->token_endpoint, "t");
}

// Both fields are required. A missing key can only be known at the closing brace, so that is the
// column given, and when both are absent the first declared, `what`, is named. The array form
// reports its length instead, at the closing bracket. The largest `step` is 4294967295; one more
// is an invalid value, not an invalid type, because it is still an integer.
TEST(JsonRecordRead, Source) {
    check_reads<model::Source>({
        {"{}", "missing field `what` at line 1 column 2"},
        {"{ }", "missing field `what` at line 1 column 3"},
        {R"({"what":"a"})", "missing field `step` at line 1 column 12"},
        {R"({"step":1})", "missing field `what` at line 1 column 10"},
        {R"({"step":1,"zzz":[]})", "missing field `what` at line 1 column 19"},
        {"[]", "invalid length 0, expected struct Source with 2 elements at line 1 column 2"},
        {R"(["a"])", "invalid length 1, expected struct Source with 2 elements at line 1 column 5"},
        {R"(["a",3])", "ok"},
        {R"(["a",3,4])", "trailing characters at line 1 column 8",
         "invalid length 3, expected fewer elements in array"},
        {R"({"what":"a","step":4294967295})", "ok"},
        {R"({"what":"a","step":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {R"({"what":"a","step":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {R"({"what":"a","step":null})", "invalid type: null, expected u32 at line 1 column 23"},
        {R"({"what":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"what":"a","what":"b","step":1})", "duplicate field `what` at line 1 column 18", "ok"},
    });
}

// No field is required here, but only `source` and `fill` accept null; `secret` refuses it
// although it may be left out. Once `source` holds an object, the rules of `Source` apply, and the
// error points at the inner closing brace: column 22 of 23 when `step` is missing. For a number in
// `fill` the two readers use different words, so that row needs both texts.
TEST(JsonRecordRead, Param) {
    check_reads<model::Param>({
        {"{}", "ok"},
        {"[]", "ok"},
        {R"(["n","v"])", "ok"},
        {R"({"source":null})", "ok"},
        {R"({"fill":null})", "ok"},
        {R"(["n","v",null,true,"basic_auth"])", "ok"},
        {R"({"source":{}})", "missing field `what` at line 1 column 12"},
        {R"({"source":{"what":"x"}})", "missing field `step` at line 1 column 22"},
        {R"({"source":{"step":2}})", "missing field `what` at line 1 column 20"},
        {R"({"source":["x"]})", "invalid length 1, expected struct Source with 2 elements at line 1 column 15"},
        {R"({"source":["x",2]})", "ok"},
        {R"({"source":"x"})", "invalid type: string \"x\", expected struct Source at line 1 column 13"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18", "ok"},
        {R"({"secret":null})", "invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"secret":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
        {R"({"fill":"x"})",
         "unknown variant `x`, expected one of `client_secret`, `basic_auth`, `client_assertion` at line 1 column 11"},
        {R"({"fill":1})", "expected value at line 1 column 9", "invalid type: integer `1`, expected string or map"},
        {R"(["n","v",null,true,null,1])", "trailing characters at line 1 column 25",
         "invalid length 6, expected fewer elements in array"},
    });
}

TEST(JsonRecordRead, ParamValues) {
    EXPECT_EQ(read_ok<model::Param>("{}"), model::Param{});
    EXPECT_EQ(read_ok<model::Param>("[]"), model::Param{});
    EXPECT_EQ(read_ok<model::Param>(R"(["n","v"])"), model::Param::make("n", "v"));
    // An explicit null must leave the same record as an absent key.
    EXPECT_EQ(read_ok<model::Param>(R"({"source":null})"), read_ok<model::Param>("{}"));
    // The keys come in the reverse of the field order, which must not matter in the object form,
    // and `source` uses the array form inside an object, so the two forms can be mixed at
    // different levels.
    auto full =
        read_ok<model::Param>(R"({"fill":"basic_auth","secret":true,"source":["code",2],"value":"","name":"x"})");
    EXPECT_EQ(full.source, (model::Source{"code", 2}));
    EXPECT_EQ(full.fill, model::Fill::BasicAuth);
    EXPECT_TRUE(full.secret);
    // The largest u32 must arrive whole; a pass through a signed 32-bit type would lose it.
    EXPECT_EQ(read_ok<model::Source>(R"({"what":"a","step":4294967295})").step, 4294967295u);
}

// Positions count from the start of the whole text, not of the element: the wrong `name` in the
// second record is at column 13. The element reader's errors pass through the list unchanged.
TEST(JsonRecordRead, ListOfParams) {
    check_reads<std::vector<model::Param>>({
        {"[]", "ok"},
        {R"([{},{"name":1}])", "invalid type: integer `1`, expected a string at line 1 column 13"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"[{},]", "trailing comma at line 1 column 5", "-"},
        {"[{} {}]", "expected `,` or `]` at line 1 column 5", "-"},
    });
}

// An integer that fits 64 bits but not its field is an invalid value; one beyond 64 bits has
// already become floating point and is an invalid type. So 18446744073709551615 in `count` is
// reported as an integer, while 18446744073709551616 is reported as `1.8446744073709552e19`.
// Floating numbers are refused even when whole, as with `0.0` and `1e2`, and `-0` counts as
// floating because an integer cannot hold its sign. A string quoted in a message is escaped again,
// so the message stays on one line.
TEST(JsonRecordRead, IntegerRanges) {
    check_reads<json_test::Numbers>({
        {R"({"port":65535,"count":4294967295,"time":9223372036854775807})", "ok"},
        {R"({"time":-9223372036854775808})", "ok"},
        {R"({"port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
        {R"({"port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
        {R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        {R"({"count":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 29"},
        {R"({"time":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
        {R"({"time":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 11"},
        {R"({"time":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 28"},
        {R"({"port":-0})", "invalid type: floating point `-0.0`, expected u16 at line 1 column 10"},
        {R"({"port":0.0})", "invalid type: floating point `0.0`, expected u16 at line 1 column 11"},
        {R"({"count":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 12"},
        {R"({"count":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 29"},
        {R"({"count":1e400})", "number out of range at line 1 column 14", "-"},
        {R"({"count":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 12"},
        {R"({"port":"a\"b\\c\n"})", R"(invalid type: string "a\"b\\c\n", expected u16 at line 1 column 19)"},
        {R"({"count":null})", "invalid type: null, expected u32 at line 1 column 13"},
        {R"({"count":true})", "invalid type: boolean `true`, expected u32 at line 1 column 13"},
        {R"({"count":[1]})", "invalid type: sequence, expected u32 at line 1 column 10"},
        {R"({"count":{}})", "invalid type: map, expected u32 at line 1 column 10"},
        {R"({"count":01})", "invalid number at line 1 column 11", "-"},
    });
    // This takes `time` to its lower end, while the first row above takes it to its upper end.
    auto limits = read_ok<json_test::Numbers>(R"([65535,4294967295,-9223372036854775808])");
    EXPECT_EQ(limits, (json_test::Numbers{65535, 4294967295u, INT64_MIN}));
}

// Both defaults differ from false and 0, so a reader that cleared the fields it did not find would
// fail here.
TEST(JsonRecordRead, MissingKeysKeepTheRecordsDefaults) {
    for (auto text : {"{}", "[]", R"({"zzz":false})"}) {
        // The braced list holds its own two records for the whole loop, one from each reader, so
        // the references stay valid.
        for (const Options& options :
             {read_ok<Options>(text), *json::read_value<Options>(nlohmann::json::parse(text))}) {
            EXPECT_TRUE(options.pkce) << text;
            EXPECT_EQ(options.port, 8080) << text;
        }
    }
    // A partial array or object replaces only what it names: the single element sets `pkce` and
    // `port` stays 8080, and the reverse holds for the object below.
    EXPECT_FALSE(read_ok<Options>("[false]").pkce);
    EXPECT_EQ(read_ok<Options>("[false]").port, 8080);
    EXPECT_EQ(read_ok<Options>(R"({"port":1})").port, 1);
    EXPECT_TRUE(read_ok<Options>(R"({"port":1})").pkce);
}

// Map keys are data, so `headers` may repeat one, unlike a record's field names. A pair that is
// too short fails at its closing bracket, one that is too long at the first extra element, column
// 18 for `"c"`. Null is taken by `data`, `absent` and `fill` but refused by the list, the enum and
// the boolean. The nested record in `numbers` also reads from an array, and its range errors keep
// their place in the outer text.
TEST(JsonRecordRead, FieldKinds) {
    check_reads<json_test::Tree>({
        {R"({"headers":{"a":"1","a":"2"}})", "ok"},
        {R"({"headers":{"a":1}})", "invalid type: integer `1`, expected a string at line 1 column 17"},
        {R"({"headers":[]})", "invalid type: sequence, expected a map at line 1 column 12"},
        {R"({"pair":["a"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
        {R"({"pair":[]})", "invalid length 0, expected a tuple of size 2 at line 1 column 10"},
        {R"({"pair":["a","b","c"]})", "trailing characters at line 1 column 18",
         "invalid length 3, expected fewer elements in array"},
        {R"({"pair":"a"})", "invalid type: string \"a\", expected a tuple of size 2 at line 1 column 11"},
        {R"({"data":null,"absent":null,"fill":null})", "ok"},
        {R"({"absent":1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {R"({"empty_list":null})", "invalid type: null, expected a sequence at line 1 column 18"},
        {R"({"lane":null})", "expected value at line 1 column 9", "invalid type: null, expected string or map"},
        {R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
        {R"({"numbers":[1,2,3]})", "ok"},
        {R"({"numbers":[1,2,3,4]})", "trailing characters at line 1 column 19",
         "invalid length 4, expected fewer elements in array"},
        {R"({"numbers":{"port":70000}})", "invalid value: integer `70000`, expected u16 at line 1 column 24"},
    });
}

TEST(JsonRecordRead, FieldValues) {
    auto tree = read_ok<json_test::Tree>(
        R"({"headers":{"a":"1","a":"2"},"data":{"k":1,"k":[true]},"pair":["x","y"],"lane":"back","TITLE":"no"})");
    // The last of the repeated keys wins, both in a map and inside any-JSON data.
    EXPECT_EQ(tree.headers.at("a"), "2");
    EXPECT_EQ(*tree.data, nlohmann::json::parse(R"({"k":[true]})"));
    EXPECT_EQ(tree.pair, (std::pair<std::string, std::string>{"x", "y"}));
    EXPECT_EQ(tree.lane, model::Channel::Back);
    // `TITLE` differs in case from the field's key, so it is skipped and the default stays.
    EXPECT_EQ(tree.title, "");
    // A null for the whole field means no value at all, whereas a null inside a list is kept as
    // data, as the next check shows.
    EXPECT_FALSE(read_ok<json_test::Tree>(R"({"data":null})").data.has_value());
    EXPECT_EQ(*read_ok<json_test::Tree>(R"({"data":[null]})").data, nlohmann::json::parse("[null]"));
}

}  // namespace
