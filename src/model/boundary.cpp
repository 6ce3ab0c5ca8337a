#include "model/boundary.hpp"

namespace json {

namespace {

constexpr std::string_view holder_expected = "adjacently tagged enum Holder";

using Member = std::pair<std::string, Content>;

// The object form's `kind` follows the enumeration rules of a parsed value:
// a variant's name, or an object whose one key names it with null.
model::HolderKind read_kind(const Content& tag) {
    NodeReader reader(tag, NodeReader::Mode::Value);
    model::HolderKind kind{};
    Codec<model::HolderKind>::read(reader, kind);
    return kind;
}

// The array form names the variant by its text alone.
model::HolderKind read_variant_identifier(const Content& name) {
    if (name.kind != Content::Kind::String) throw invalid_type(name.describe(), "variant identifier");
    if (auto kind = variant_named<model::HolderKind>(name.text)) return *kind;
    const auto& names = Enum<model::HolderKind>::names;
    throw unknown_variant(name.text, names.data(), names.size());
}

std::string read_id(const Content& value) {
    NodeReader reader(value, NodeReader::Mode::Value);
    std::string id;
    reader.read_string(id);
    return id;
}

model::Holder from_seq(const Content& seq) {
    const auto& items = seq.items;
    if (items.empty()) throw invalid_length(0, holder_expected);
    model::Holder out;
    out.kind = read_variant_identifier(items[0]);
    if (items.size() < 2) throw invalid_length(1, holder_expected);
    out.id = read_id(items[1]);
    if (items.size() > 2) throw invalid_length(items.size(), "fewer elements in array");
    return out;
}

// Members are taken in the order they came; keys other than `kind` and `id`
// are passed over with their values. Whichever of the two comes first, the
// kind is read before the id, and a repeated key is refused only once the
// holder itself has been read.
model::Holder from_map(const Content& map) {
    std::size_t next = 0;
    auto next_relevant = [&]() -> const Member* {
        while (next < map.members.size()) {
            const Member& member = map.members[next++];
            if (member.first == "kind" || member.first == "id") return &member;
        }
        return nullptr;
    };

    model::Holder out;
    const Member* first = next_relevant();
    if (!first) throw missing_field("kind");
    if (first->first == "kind") {
        out.kind = read_kind(first->second);
        const Member* second = next_relevant();
        if (!second) throw missing_field("id");
        if (second->first == "kind") throw duplicate_field("kind");
        out.id = read_id(second->second);
    } else {
        const Member* second = next_relevant();
        if (!second) throw missing_field("kind");
        if (second->first == "id") throw duplicate_field("id");
        out.kind = read_kind(second->second);
        out.id = read_id(first->second);
    }
    if (const Member* again = next_relevant()) throw duplicate_field(again->first);
    return out;
}

}  // namespace

void Codec<model::Holder>::read(NodeReader& de, model::Holder& out) {
    const Content node = de.take_content();
    switch (node.kind) {
        case Content::Kind::Map: out = from_map(node); return;
        case Content::Kind::Seq: out = from_seq(node); return;
        default: throw invalid_type(node.describe(), holder_expected);
    }
}

}  // namespace json
