/*
 * Checks how a model::Holder, a kind plus an id, is read from JSON that has already been taken
 * apart, and which error wins when several things are wrong. Two routes feed the same check: one
 * goes through an nlohmann value, the other through content that keeps member order and repeats.
 * Both end in a single string, either `kind:id` or the error text, so a table of input and
 * expected text covers success and failure alike.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "model/boundary.hpp"

namespace {

// A successful read becomes for example `setup:s1`; an empty id leaves the colon at the end, as in
// `setup:`.
std::string describe(const model::Holder& holder) { return std::string(json::name_of(holder.kind)) + ":" + holder.id; }

// Takes any result that tests as true on success, so both routes can share it although their
// readers differ. The value is touched only after that test.
template <class ReadResult> std::string outcome(const ReadResult& read) {
    return read ? describe(*read) : read.error().text();
}

// A command argument: parsed first, so its keys are unique and sorted.
std::string from_argument(std::string_view text) {
    // nlohmann's parse throws on malformed text, so inputs for this route must be valid JSON; the
    // errors compared here come from the step after it.
    return outcome(json::read_value<model::Holder>(nlohmann::json::parse(text)));
}

// Members kept as they came, repeats included.
std::string from_members(std::string_view text) {
    json::TextReader reader(text);
    json::Content content;
    reader.read_content(content);
    return outcome(json::read_node<model::Holder>(content, json::NodeReader::Mode::Value));
}

// Plain string literals live for the whole run, so the pointers stay valid in the stored
// parameters. Comparisons are still by content, because the other side is a std::string.
struct Case {
    const char* input;
    const char* expected;
};

// Has no state of its own; it exists so the three tables below can feed one test body. Their
// second argument must name this class.
class HolderArgument : public testing::TestWithParam<Case> {};

// Runs once per Case in each instantiation and prints the input on failure, since the generated
// test names show only an index.
TEST_P(HolderArgument, Reads) { EXPECT_EQ(from_argument(GetParam().input), GetParam().expected) << GetParam().input; }

// Sorted keys put `id` ahead of `kind` whichever way the input is written, so the reader meets the
// id first and must still judge the kind first. That is why `{"id": 5}` reports the missing kind
// and not the wrong id type. Key names match by exact case, so `Kind` and `ID` are ignored, and an
// object used as the kind needs exactly one key holding null.
INSTANTIATE_TEST_SUITE_P(
    ObjectForm, HolderArgument,
    testing::Values(
        Case{R"({"kind": "project", "id": "abc"})", "project:abc"},
        Case{R"({"id": "abc", "kind": "project"})", "project:abc"},
        Case{R"({"kind": "project", "id": "abc", "note": 1})", "project:abc"},
        Case{R"({"Kind": "setup", "kind": "setup", "ID": 5, "id": "s1"})", "setup:s1"},
        Case{R"({"kind": {"setup": null}, "id": "abc"})", "setup:abc"},
        Case{R"({"kind": "setup", "id": ""})", "setup:"}, Case{R"({"kind": "setup"})", "missing field `id`"},
        Case{R"({"id": "abc"})", "missing field `kind`"}, Case{R"({"id": 5})", "missing field `kind`"},
        Case{R"({})", "missing field `kind`"},
        Case{R"({"kind": "Project", "id": "abc"})", "unknown variant `Project`, expected `project` or `setup`"},
        Case{R"({"kind": " setup", "id": "abc"})", "unknown variant ` setup`, expected `project` or `setup`"},
        Case{R"({"kind": "nope"})", "unknown variant `nope`, expected `project` or `setup`"},
        Case{R"({"kind": 1, "id": "abc"})", "invalid type: integer `1`, expected string or map"},
        Case{R"({"kind": null, "id": "abc"})", "invalid type: null, expected string or map"},
        Case{R"({"kind": ["setup"], "id": "abc"})", "invalid type: sequence, expected string or map"},
        Case{R"({"kind": {}, "id": "abc"})", "invalid value: map, expected map with a single key"},
        Case{R"({"kind": {"setup": null, "project": null}, "id": "abc"})",
             "invalid value: map, expected map with a single key"},
        Case{R"({"kind": {"setup": 1}, "id": "abc"})", "invalid type: integer `1`, expected unit"},
        Case{R"({"kind": {"setup": {}}, "id": "abc"})", "invalid type: map, expected unit"},
        Case{R"({"kind": "setup", "id": 7})", "invalid type: integer `7`, expected a string"},
        Case{R"({"kind": "setup", "id": null})", "invalid type: null, expected a string"},
        // The kind is read before the id whichever comes first.
        Case{R"({"kind": "bad", "id": 7})", "unknown variant `bad`, expected `project` or `setup`"}));

// Position decides here: first the kind, then the id. The length is complained about only when an
// element is needed and absent, or when some are left over, so `[null]` fails on its first element
// and not on its length of 1. For a surplus the whole length is reported, 3 for three elements.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, HolderArgument,
    testing::Values(Case{R"(["setup", "abc"])", "setup:abc"}, Case{R"(["project", "abc"])", "project:abc"},
                    Case{R"([])", "invalid length 0, expected adjacently tagged enum Holder"},
                    Case{R"(["setup"])", "invalid length 1, expected adjacently tagged enum Holder"},
                    Case{R"(["setup", "abc", "x"])", "invalid length 3, expected fewer elements in array"},
                    Case{R"(["Setup", "abc"])", "unknown variant `Setup`, expected `project` or `setup`"},
                    // Here the variant is named by its text alone.
                    Case{R"([{"setup": null}, "abc"])", "invalid type: map, expected variant identifier"},
                    Case{R"([0, "abc"])", "invalid type: integer `0`, expected variant identifier"},
                    Case{R"([null])", "invalid type: null, expected variant identifier"},
                    Case{R"(["setup", 5])", "invalid type: integer `5`, expected a string"},
                    // Element errors come before the surplus.
                    Case{R"(["setup", 5, 6])", "invalid type: integer `5`, expected a string"}));

// Only objects and arrays can hold both parts, so a bare `"setup"` is refused even though it names
// a valid kind.
INSTANTIATE_TEST_SUITE_P(
    OtherValues, HolderArgument,
    testing::Values(Case{R"(null)", "invalid type: null, expected adjacently tagged enum Holder"},
                    Case{R"("setup")", "invalid type: string \"setup\", expected adjacently tagged enum Holder"},
                    Case{R"(12)", "invalid type: integer `12`, expected adjacently tagged enum Holder"},
                    Case{R"(-1.5)", "invalid type: floating point `-1.5`, expected adjacently tagged enum Holder"},
                    Case{R"(true)", "invalid type: boolean `true`, expected adjacently tagged enum Holder"}));

// Members in their own order, with repeats, as held-back content keeps them.
TEST(HolderMembers, RepeatedKeysAreRefusedAfterTheHolderIsRead) {
    // The repeats stand in different places: straight after the first, after both fields are
    // known, and before the other field has been seen. All are refused, even when both values
    // agree, as with `setup` twice. Only `kind` and `id` count, so the repeated `x` still reads as
    // `setup:a`.
    const Case cases[] = {
        {R"({"kind": "setup", "kind": "project", "id": "a"})", "duplicate field `kind`"},
        {R"({"id": "a", "id": "b", "kind": "setup"})", "duplicate field `id`"},
        {R"({"kind": "setup", "id": "a", "kind": "project"})", "duplicate field `kind`"},
        {R"({"kind": "setup", "id": "a", "id": "b"})", "duplicate field `id`"},
        {R"({"id": "a", "kind": "setup", "id": "b"})", "duplicate field `id`"},
        {R"({"id": "a", "kind": "setup", "kind": "setup"})", "duplicate field `kind`"},
        {R"({"id": "a", "x": 1, "kind": "setup", "x": 2})", "setup:a"},
        // What goes wrong in the holder itself is told before any repeat.
        {R"({"kind": "bad", "kind": "setup"})", "unknown variant `bad`, expected `project` or `setup`"},
        {R"({"id": 5, "kind": "setup", "kind": "setup"})", "invalid type: integer `5`, expected a string"},
        {R"({"id": 5, "kind": "bad"})", "unknown variant `bad`, expected `project` or `setup`"},
    };
    // These go through from_members because a parsed nlohmann object keeps one value per key,
    // which would hide the repeats.
    for (const auto& c : cases) EXPECT_EQ(from_members(c.input), c.expected) << c.input;
}

}  // namespace
