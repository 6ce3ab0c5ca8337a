// The compact and pretty writers, byte for byte, and the round trip of
// reading and writing.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_checks.hpp"
#include "text/utf8.hpp"

namespace {

using json_test::read_ok;
using json_test::Tree;

// Builds the value behind both golden tests and one round trip, so a change here has to be
// repeated in both expected texts. The members empty_list, empty_map, absent and fill are not set
// here, which is how the goldens come to show [], {} and null.
Tree sample_tree() {
    Tree tree;
    // Quote, backslash, tab and \x01 come out escaped, while the slash and the non-ASCII letters
    // come out as they are. The blank after \x01 also ends that hex escape.
    tree.title = "Grüße \"q\" \\ /\t\x01 😀";
    // 4294967295 is the largest unsigned 32-bit value. The smallest signed 64-bit value comes from
    // numeric_limits because its digits without the minus sign do not fit a signed 64-bit literal.
    tree.numbers = {443, 4294967295u, std::numeric_limits<std::int64_t>::min()};
    model::Param filled = model::Param::make("Authorization", "");
    filled.secret = true;
    filled.fill = model::Fill::BasicAuth;
    tree.params = {model::Param::from_step("code", "abc", "code", 2), filled};
    // Inserted as b, a, B but expected as B, a, b: the keys come out in byte order, where upper
    // case sorts before lower case.
    tree.headers = {{"b", "2"}, {"a", "1"}, {"B", "3"}};
    nlohmann::json data = nlohmann::json::object();
    // nlohmann reads a braced list as an object only if each element is a pair starting with a
    // string. This list has no such pairs, so it becomes an array, as do the two number lists
    // below.
    data["z"] = {nullptr, true, "\x1f"};
    data["floats"] = {1.5, 1e20, 0.0001, 1e-7, -0.0, 123456789012345680000.0};
    // The largest unsigned 64-bit value fits no signed type and would lose digits as a double, so
    // it has to stay unsigned from here to the output.
    data["ints"] = {-1, std::numeric_limits<std::uint64_t>::max(), 0};
    data["B"] = nlohmann::json::array();
    data["a"] = nlohmann::json::object();
    tree.data = data;
    tree.pair = {"x-name", "v"};
    tree.lane = model::Channel::Back;
    tree.flag = true;
    return tree;
}

// Struct members are expected in a fixed order of their own, starting with title, whereas the keys
// inside headers and data are sorted. The adjacent literals join into one text, so the source line
// breaks are not part of it.
TEST(JsonWriter, CompactGolden) {
    EXPECT_EQ(
        json::to_compact(sample_tree()),
        R"json({"title":"Grüße \"q\" \\ /\t\u0001 😀",)json"
        R"json("numbers":{"port":443,"count":4294967295,"time":-9223372036854775808},)json"
        R"json("params":[{"name":"code","value":"abc","source":{"what":"code","step":2},"secret":false,"fill":null},)json"
        R"json({"name":"Authorization","value":"","source":null,"secret":true,"fill":"basic_auth"}],)json"
        R"json("empty_list":[],"headers":{"B":"3","a":"1","b":"2"},"empty_map":{},)json"
        R"json("data":{"B":[],"a":{},"floats":[1.5,1e20,0.0001,1e-7,-0.0,1.2345678901234568e20],)json"
        R"json("ints":[-1,18446744073709551615,0],"z":[null,true,"\u001f"]},)json"
        R"json("absent":null,"pair":["x-name","v"],"lane":"back","fill":null,"flag":true})json");
}

// Same value and member order as the compact golden, with two blanks per level, one blank after
// each colon and no line break at the end. The raw literal starts its lines at column zero because
// source indentation would become part of the expected bytes.
TEST(JsonWriter, PrettyGolden) {
    EXPECT_EQ(json::to_pretty(sample_tree()), R"json({
  "title": "Grüße \"q\" \\ /\t\u0001 😀",
  "numbers": {
    "port": 443,
    "count": 4294967295,
    "time": -9223372036854775808
  },
  "params": [
    {
      "name": "code",
      "value": "abc",
      "source": {
        "what": "code",
        "step": 2
      },
      "secret": false,
      "fill": null
    },
    {
      "name": "Authorization",
      "value": "",
      "source": null,
      "secret": true,
      "fill": "basic_auth"
    }
  ],
  "empty_list": [],
  "headers": {
    "B": "3",
    "a": "1",
    "b": "2"
  },
  "empty_map": {},
  "data": {
    "B": [],
    "a": {},
    "floats": [
      1.5,
      1e20,
      0.0001,
      1e-7,
      -0.0,
      1.2345678901234568e20
    ],
    "ints": [
      -1,
      18446744073709551615,
      0
    ],
    "z": [
      null,
      true,
      "\u001f"
    ]
  },
  "absent": null,
  "pair": [
    "x-name",
    "v"
  ],
  "lane": "back",
  "fill": null,
  "flag": true
})json");
}

// Empty containers stay on one line in the pretty form too, both at the top level and as members;
// a single element is enough to open the lines.
TEST(JsonWriter, SmallShapes) {
    json_test::Client client;
    EXPECT_EQ(json::to_pretty(client), "{\n  \"client_auth\": \"none\",\n  \"extra\": []\n}");
    EXPECT_EQ(json::to_compact(client), R"({"client_auth":"none","extra":[]})");
    EXPECT_EQ(json::to_compact(std::vector<std::string>{}), "[]");
    EXPECT_EQ(json::to_pretty(std::vector<std::string>{}), "[]");
    EXPECT_EQ(json::to_compact(std::map<std::string, std::string>{}), "{}");
    EXPECT_EQ(json::to_pretty(std::map<std::string, std::string>{}), "{}");
    EXPECT_EQ(json::to_pretty(std::optional<model::Source>{}), "null");
    EXPECT_EQ(json::to_pretty(nlohmann::json::parse(R"({"a":[],"b":{}})")), "{\n  \"a\": [],\n  \"b\": {}\n}");
    EXPECT_EQ(json::to_pretty(std::vector<std::string>{"x"}), "[\n  \"x\"\n]");
}

TEST(JsonWriter, EndpointsFormsFromTheirEdgeCases) {
    // Unset members are written as empty strings, not left out.
    EXPECT_EQ(json::to_compact(model::Endpoints{}),
              R"({"issuer":"","authorization_endpoint":"","token_endpoint":"","userinfo_endpoint":"",)"
              R"("jwks_uri":"","end_session_endpoint":""})");
    // The blanks around "a" survive, so writing does not trim.
    EXPECT_EQ(json::to_pretty(model::Endpoints{" a ", "", "", "", "", ""}),
              "{\n  \"issuer\": \" a \",\n  \"authorization_endpoint\": \"\",\n  \"token_endpoint\": \"\",\n"
              "  \"userinfo_endpoint\": \"\",\n  \"jwks_uri\": \"\",\n  \"end_session_endpoint\": \"\"\n}");
    EXPECT_EQ(json::to_compact(model::Param::make("client_id", "abc")),
              R"({"name":"client_id","value":"abc","source":null,"secret":false,"fill":null})");
    // Step 0 is a real step: the source is written as an object, while a parameter made without
    // one gets null.
    EXPECT_EQ(json::to_compact(model::Param::from_step("code", "c", "code", 0)),
              R"({"name":"code","value":"c","source":{"what":"code","step":0},"secret":false,"fill":null})");
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string text;
        std::string written;
    };
    for (const auto& c : std::vector<Case>{
             {"\"", R"("\"")"},
             {"\\", R"("\\")"},
             {"/", R"("/")"},
             {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
             {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
             {"\x7f", "\"\x7f\""},
             {"é€😀\u2028", "\"é€😀\u2028\""},
         }) {
        EXPECT_EQ(json::to_compact(c.text), c.written);
        EXPECT_EQ(json::to_pretty(c.text), c.written);
        EXPECT_EQ(read_ok<std::string>(c.written), c.text);
    }
}

TEST(JsonWriter, FloatsTakeTheirShortestForm) {
    struct Case {
        double value;
        std::string written;
    };
    // The expected text has the fewest digits that read back to the same double, and a whole
    // number keeps ".0" so that it stays a float. Notation depends on size: 1e15 is written out,
    // 1e16 takes an exponent.
    for (const auto& c : std::vector<Case>{{1.0, "1.0"},
                                           {0.0, "0.0"},
                                           {0.1, "0.1"},
                                           {100.0, "100.0"},
                                           {1e15, "1000000000000000.0"},
                                           {1e16, "1e16"},
                                           {123.456, "123.456"},
                                           {0.001, "0.001"},
                                           {1.234e-5, "0.00001234"},
                                           {5e-324, "5e-324"},
                                           {1.7976931348623157e308, "1.7976931348623157e308"},
                                           {-2.5, "-2.5"}}) {
        EXPECT_EQ(json::to_compact(nlohmann::json(c.value)), c.written);
        EXPECT_EQ(read_ok<nlohmann::json>(c.written).get<double>(), c.value);
    }
    // JSON has no spelling for these: written as null rather than failing.
    EXPECT_EQ(json::to_compact(nlohmann::json(std::nan(""))), "null");
    EXPECT_EQ(json::to_compact(nlohmann::json(-HUGE_VAL)), "null");
}

// read → write → read → write gives the same value and the same bytes, in both forms.
template <class T> void round_trips(std::string_view input) {
    SCOPED_TRACE(std::string(input));
    // The input itself is never compared with the output, since it may use another spelling, such
    // as an array for a struct. The first value read is the reference.
    T first = read_ok<T>(input);
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
        std::string written;
        json::append(written, first, style);
        T second = read_ok<T>(written);
        EXPECT_EQ(second, first);
        std::string again;
        json::append(again, second, style);
        // Bytes are compared as well as values because == treats 0.0 and -0.0 as equal.
        EXPECT_EQ(again, written);
    }
}

TEST(JsonRoundTrip, ReadWriteReadWriteIsStable) {
    for (auto input : {"null", "0", "-0", "\"\"", "[1.5,1e20,0.0001,1e-7,-0.0,123456789012345680000.0,5e-324]",
                       "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
                       R"({"b":1,"a":{"c":[],"b":{}},"a":2,"":"","\u0000":"\ud83d\ude00\u2028\/"})",
                       R"([[[[{"x":[true,false,null,"é"]}]]]])", "[0.1,0.2,0.30000000000000004,1e-310,1e308]"}) {
        round_trips<nlohmann::json>(input);
    }
    round_trips<Tree>(json::to_pretty(sample_tree()));
    round_trips<Tree>(
        R"({"data":{"k":1,"k":[1.0]},"headers":{"x":"1","x":"2","\u00e9":""},"fill":{"client_secret":null}})");
    // Structs have to be readable from arrays as well, including arrays shorter than the member
    // list.
    round_trips<Tree>("[]");
    round_trips<model::Endpoints>(R"(["a","b"])");
    round_trips<model::Endpoints>(R"({"issuer":" \t i ","jwks_uri":"\u00e9"})");
    round_trips<std::vector<model::Param>>(
        R"([{},["n","v"],{"source":["code",4294967295],"fill":"client_assertion","secret":true}])");
    round_trips<json_test::FlatConfig>(
        R"({"issuer":"i","client_auth":{"client_secret_post":{}},"extra":[["a","b"]],"ignore_validation":true})");
    round_trips<json_test::Numbers>(R"([65535,4294967295,-9223372036854775808])");
}

TEST(JsonUtf8, CleanReplacesEachMaximalInvalidSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(text::utf8::clean("plain é😀"), "plain é😀");
    // The literal is split because "b" is a hex digit and would be taken into the \xff escape; the
    // "A" below is split off for the same reason.
    EXPECT_EQ(text::utf8::clean("a\xff"
                                "b"),
              "a" + fffd + "b");
    EXPECT_EQ(text::utf8::clean("\xe2\x82"
                                "A"),
              fffd + "A");                                             // cut short: one replacement
    EXPECT_EQ(text::utf8::clean("\xe2\x82"), fffd);                    // cut short at the end
    EXPECT_EQ(text::utf8::clean("\xc0\xaf"), fffd + fffd);             // overlong
    EXPECT_EQ(text::utf8::clean("\xed\xa0\x80"), fffd + fffd + fffd);  // surrogate
    // \xf4 may not be followed by \x90, as that would pass U+10FFFF, so no two bytes belong
    // together and each of the four gets its own replacement.
    EXPECT_EQ(text::utf8::clean("\xf4\x90\x80\x80"), fffd + fffd + fffd + fffd);
    EXPECT_TRUE(text::utf8::is_valid(text::utf8::clean("\x80\xbf\xfe\xf0\x9f\x98")));
    EXPECT_FALSE(text::utf8::is_valid("\xf0\x9f\x98"));
    EXPECT_TRUE(text::utf8::is_valid("\xf0\x9f\x98\x80"));
}

}  // namespace
