/*
 * Turns Record and Enum descriptions into typed reading and writing of JSON. Codec<T> picks by
 * type which read method of a source to call, and the source calls back into Codec for the values
 * inside. TextReader (raw text) and NodeReader (a Content tree) offer the same calls, so the
 * helpers in detail serve both through seq_next, map_next_key, map_value and map_skip. Failures
 * travel as a thrown ReadError until read_text_shallow or read_node turns them into a Result.
 * Writing runs from Codec<T>::write into a Writer, fields in declaration order.
 */
#pragma once
// Records and enumerations describe their JSON form once, here, and every
// reader (text, parsed value, held-back content) and both writers follow it.
//
//   template <> struct json::Record<model::Source> {
//       static constexpr std::string_view name = "Source";
//       static constexpr auto fields = std::tuple{json::required("what", &model::Source::what),
//                                                 json::required("step", &model::Source::step)};
//   };
//   template <> struct json::Enum<model::Channel> {
//       static constexpr std::array<std::string_view, 2> names{"front", "back"};
//   };
//
// A record reads from an object (keys in any order, unknown keys skipped, a
// key twice refused, missing keys keep the value of a default-constructed
// record unless required) or from an array in field order. A record with a
// flattened field reads from an object only; the flattened record's keys stand
// among its own.

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.hpp"
#include "json/content.hpp"
#include "json/read_error.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace json {

// Declared but not defined: for a type without a specialization the Described test below is simply
// false, instead of an error.
template <class T> struct Record;
template <class E> struct Enum;
// Undefined for types without a specialization, so reading or writing such a type fails to
// compile.
template <class T> struct Codec;

enum class FieldKind { Plain, Required, Flatten };

// The kind is part of the type, so the helpers can choose with if constexpr and never instantiate
// a read or write that does not fit the field.
template <class T, class M, FieldKind K> struct Field {
    static constexpr FieldKind kind = K;
    using Member = M;
    // A view, so the name must outlive the description; string literals do.
    std::string_view name;
    M T::*member;
};

template <class T, class M> constexpr Field<T, M, FieldKind::Plain> field(std::string_view name, M T::*member) {
    return {name, member};
}
// Required means the key or array element must be there. Where the member is a std::optional, null
// still counts as present.
template <class T, class M> constexpr Field<T, M, FieldKind::Required> required(std::string_view name, M T::*member) {
    return {name, member};
}
// A flattened field has no key of its own; lookups leave it out by its kind, not by comparing its
// name.
template <class T, class M> constexpr Field<T, M, FieldKind::Flatten> flatten(M T::*member) { return {"", member}; }

template <class T>
concept Described = requires {
    Record<T>::name;
    Record<T>::fields;
};
// The enum test comes first, so no other type can take the enumeration codec even if it has an
// Enum specialization.
template <class E>
concept Enumerated = std::is_enum_v<E> && requires {
    Enum<E>::names;
};

// ---------------------------------------------------------------- record helpers

namespace detail {

template <class Tuple> struct AnyFlatten;
// The fold over an empty tuple gives false, so a record without fields counts as having no
// flattened one.
template <class... F>
struct AnyFlatten<std::tuple<F...>> : std::bool_constant<((F::kind == FieldKind::Flatten) || ...)> {};

// The fields are static constexpr and so const; the qualifier has to go before AnyFlatten can
// match a plain std::tuple.
template <class T> using Fields = std::remove_cvref_t<decltype(Record<T>::fields)>;
template <class T> inline constexpr std::size_t field_count = std::tuple_size_v<Fields<T>>;
template <class T> inline constexpr bool has_flatten = AnyFlatten<Fields<T>>::value;

// Calls visit(field, index) for the fields in declaration order. The index counts flattened fields
// too, and this numbering is the one shared by plain_field_index, read_field and the seen bits.
// The limit of 64 comes from those bits, which are kept in one std::uint64_t. A visitor cannot
// stop the walk except by throwing, so visitors that want one field compare the index.
template <class T, class F> void for_each_field(F&& visit) {
    static_assert(field_count<T> <= 64, "a record has at most 64 fields");
    std::apply(
        [&](const auto&... fields) {
            std::size_t index = 0;
            (visit(fields, index++), ...);
        },
        Record<T>::fields);
}

// The field named `key`, or -1. Keys mostly come in declaration order, so the
// field at `expected` is tried first.
template <class T> int plain_field_index(std::string_view key, std::size_t expected = 0) {
    // With fields what and step, key "step" and expected 1 match in the first pass. Key "what"
    // with expected 1 misses there and is found as 0 by the second pass.
    int found = -1;
    for_each_field<T>([&](const auto& field, std::size_t index) {
        if constexpr (std::remove_cvref_t<decltype(field)>::kind != FieldKind::Flatten)
            if (index == expected && field.name == key) found = static_cast<int>(index);
    });
    if (found >= 0) return found;
    // The full search, for keys out of order and unknown keys. The test found < 0 keeps the first
    // match, since the walk goes on after it.
    for_each_field<T>([&](const auto& field, std::size_t index) {
        if constexpr (std::remove_cvref_t<decltype(field)>::kind != FieldKind::Flatten)
            if (found < 0 && field.name == key) found = static_cast<int>(index);
    });
    return found;
}

template <class T> std::string struct_text() { return "struct " + std::string(Record<T>::name); }

// For the two-field Source this reads "struct Source with 2 elements".
template <class T> std::string length_text() {
    return struct_text<T>() + " with " + std::to_string(field_count<T>) + " elements";
}

// Turns an index known at run time into a member type known at compile time: the walk instantiates
// a read for each unflattened field, and the comparison lets one of them run.
template <class T, class De> void read_field(De& de, T& out, std::size_t wanted) {
    for_each_field<T>([&](const auto& field, std::size_t index) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::kind != FieldKind::Flatten)
            if (index == wanted) Codec<typename F::Member>::read(de, out.*(field.member));
    });
}

// Bit i of seen stands for field i. If Source got only what, seen is 0b01; step has bit 0b10, the
// two share no bit, and step is reported missing. With several missing, the first in declaration
// order is named.
template <class T> void check_required(std::uint64_t seen) {
    for_each_field<T>([&](const auto& field, std::size_t index) {
        if constexpr (std::remove_cvref_t<decltype(field)>::kind == FieldKind::Required)
            if (!(seen & (std::uint64_t{1} << index))) throw missing_field(field.name);
    });
}

// The array form: values in field order; missing trailing values keep
// their defaults unless the field is required.
template <class T, class De> void visit_seq(De& de, typename De::SeqState& state, T& out) {
    // Once the array has run out the source is not asked again; the remaining fields are walked
    // just to find a required one among them.
    bool ended = false;
    for_each_field<T>([&](const auto& field, std::size_t index) {
        using F = std::remove_cvref_t<decltype(field)>;
        if (!ended && de.seq_next(state)) {
            Codec<typename F::Member>::read(de, out.*(field.member));
            return;
        }
        ended = true;
        // Source read from an array of one string fills what, then finds the end at step and
        // reports length 1. Surplus elements are not looked at here; that is left to the caller.
        if constexpr (F::kind == FieldKind::Required) throw invalid_length(index, length_text<T>());
    });
}

// Reads the member at hand into a field of its own, or says it is none. The
// key is not used once the value is being read: a reader may reuse its text.
template <class T, class De>
bool visit_member(De& de, typename De::MapState& state, T& out, std::string_view key, std::uint64_t& seen) {
    // The count of trailing one bits is the index of the first field not yet seen: seen 0b011
    // gives 2. It is a guess that saves comparisons; a wrong one only costs the second pass.
    int index = plain_field_index<T>(key, static_cast<std::size_t>(std::countr_one(seen)));
    // At this point neither the value nor the state has been touched, so the caller can still skip
    // the member or hold it back.
    if (index < 0) return false;
    std::uint64_t bit = std::uint64_t{1} << index;
    // Checked before the value is read: the key's text is still valid for the message, and the
    // text reader still stands at the key, where the error belongs.
    if (seen & bit) throw duplicate_field(key);
    seen |= bit;
    // Steps from the key to its value. It must come before read_field; NodeReader, for one, would
    // otherwise read whichever node was current before.
    de.map_value(state);
    read_field(de, out, static_cast<std::size_t>(index));
    return true;
}

template <class T, class De> void visit_map(De& de, typename De::MapState& state, T& out) {
    std::uint64_t seen = 0;
    while (auto key = de.map_next_key(state))
        if (!visit_member(de, state, out, *key, seen)) de.map_skip(state);
    // Keys may come in any order, so a missing one is known only after the object has ended.
    check_required<T>(seen);
}

using Held = std::vector<std::pair<std::string, Content>>;
// Declared here for visit_flat_map and defined after NodeReader, which it needs complete.
template <class M> void read_flattened(Held& held, std::vector<bool>& taken, M& out);

// An object whose flattened records' keys stand among its own: its own
// fields are read at once, everything else is held back, in order, and
// read into the flattened records once the object has ended.
template <class T, class De> void visit_flat_map(De& de, typename De::MapState& state, T& out) {
    std::uint64_t seen = 0;
    Held held;
    while (auto key = de.map_next_key(state)) {
        if (visit_member(de, state, out, *key, seen)) continue;
        // The key is copied before its value is read, because reading may overwrite the text it
        // points into.
        std::string name(*key);
        de.map_value(state);
        held.emplace_back(std::move(name), de.take_content());
    }
    // The record's own missing fields are reported before anything is read into the flattened
    // records.
    check_required<T>(seen);
    // Shared by the flattened records: a held member goes to the first of them, in declaration
    // order, that has a field of that name. Members none of them knows are dropped without an
    // error, like unknown keys elsewhere.
    std::vector<bool> taken(held.size(), false);
    for_each_field<T>([&](const auto& field, std::size_t) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::kind == FieldKind::Flatten) read_flattened(held, taken, out.*(field.member));
    });
}

// The integer's name in error messages. A type not listed here reaches no return, so the constexpr
// name in accept_integer does not compile: a new width must be added here first.
template <class Int> constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<Int, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<Int, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<Int, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<Int, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<Int, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<Int, std::int64_t>)
        return "i64";
}

// The one range check for both readers; out is left as it was when the number is refused.
template <class Int> void accept_integer(const Number& number, Int& out) {
    constexpr auto name = integer_name<Int>();
    using Limits = std::numeric_limits<Int>;
    switch (number.kind) {
        case Number::Kind::Unsigned:
            // 300 for a u8 is above 255 and refused, as is 3000000000 for an i32, whose largest
            // value is 2147483647. For u64 the test can never fail.
            if (number.unsigned_value > static_cast<std::uint64_t>(Limits::max()))
                throw invalid_value(number.describe(), name);
            out = static_cast<Int>(number.unsigned_value);
            return;
        case Number::Kind::Signed:
            // For unsigned targets the minimum is 0, so -1 is refused; for an i32, -3000000000
            // lies below -2147483648 and is refused too.
            if (number.signed_value < static_cast<std::int64_t>(Limits::min()))
                throw invalid_value(number.describe(), name);
            out = static_cast<Int>(number.signed_value);
            return;
        // Refused by kind without looking at the value, so a float that happens to be whole does
        // not pass as an integer.
        case Number::Kind::Float: throw invalid_type(number.describe(), name);
    }
}

}  // namespace detail

// ---------------------------------------------------------------- the text reader's templates

template <class Body> auto TextReader::fixing(Body&& body) {
    // For checks that work on bare values and cannot tell where in the text they stand: their
    // error is passed through at_position on its way out.
    try {
        return body();
    } catch (ReadError& error) {
        throw at_position(std::move(error));
    }
}

// Shared frame for arrays and objects. The caller has peeked at the opening bracket but not
// consumed it; the visitor runs behind it and leaves the closing one to end_seq or end_map.
template <class Visit> void TextReader::in_container(bool array, Visit&& visit) {
    enter();
    eat();
    try {
        visit();
    } catch (ReadError& error) {
        // Each enclosing container catches the same error in turn. One that already has a position
        // is passed on untouched, so the innermost place is kept.
        if (!error.position) {
            // The visitor's own errors: those found at the end (a missing
            // field, a short array) stand at the closing bracket, those
            // found at a key (a duplicate) at the key's closing quote.
            const std::size_t at = index_;
            try {
                array ? end_seq() : end_map();
            } catch (ReadError&) {
                // The attempt to close may have moved the reader before it failed, so it is put
                // back to where the visitor stopped.
                index_ = at;
            }
            error.position = position();
        }
        throw;
    }
    leave();
    array ? end_seq() : end_map();
}

template <class Int> void TextReader::read_integer(Int& out) {
    Number number = read_number(detail::integer_name<Int>());
    // The number has been read in full by now; fixing adds the place if it does not fit the target
    // type.
    fixing([&] { detail::accept_integer(number, out); });
}

template <class T> void TextReader::read_optional(std::optional<T>& out) {
    // One character decides: after an n only null can follow, and parse_ident refuses anything
    // else. At the end of the text the comparison is false, and reading T reports the error.
    if (parse_whitespace() == 'n') {
        eat();
        parse_ident("ull");
        out.reset();
        return;
    }
    // Read into a value of its own, so out keeps its old content if reading throws.
    T value{};
    Codec<T>::read(*this, value);
    out = std::move(value);
}

template <class T> void TextReader::read_list(std::vector<T>& out) {
    auto c = parse_whitespace();
    // The end of the text is told apart from a wrong type, and must be tested before c is
    // dereferenced.
    if (!c) fail_peek(syntax::eof_value);
    if (*c != '[') throw peek_invalid_type("a sequence");
    out.clear();
    in_container(true, [&] {
        bool first = true;
        if (discarding()) {
            // Read all the same, element after element into one that is dropped.
            T element{};
            while (seq_next(first)) Codec<T>::read(*this, element);
            return;
        }
        while (seq_next(first)) Codec<T>::read(*this, out.emplace_back());
    });
}

template <class Map> void TextReader::read_string_map(Map& out) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c != '{') throw peek_invalid_type("a map");
    out.clear();
    in_container(false, [&] {
        bool first = true;
        while (auto key = map_next_key(first)) {
            // The key has to be copied before read_string, which may reuse its text.
            std::string name(*key);
            map_colon();
            std::string value;
            read_string(value);
            // A repeated key overwrites the earlier value here, whereas a record refuses it.
            // Beyond the kept depth the pair is still parsed and then dropped.
            if (!discarding()) out[std::move(name)] = std::move(value);
        }
    });
}

template <class Pair> void TextReader::read_pair(Pair& out) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c != '[') throw peek_invalid_type("a tuple of size 2");
    in_container(true, [&] {
        bool first = true;
        // An empty array reports length 0. With one element, first is read and assigned before the
        // missing second is reported as length 1.
        if (!seq_next(first)) throw invalid_length(0, "a tuple of size 2");
        Codec<typename Pair::first_type>::read(*this, out.first);
        if (!seq_next(first)) throw invalid_length(1, "a tuple of size 2");
        Codec<typename Pair::second_type>::read(*this, out.second);
    });
}

// Calls back once per member with the reader already past the colon. The callback must consume
// exactly the one value, and must use or copy the key before it starts reading.
template <class Member> void TextReader::read_members(Member&& member) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    if (*c != '{') throw peek_invalid_type("a map");
    in_container(false, [&] {
        bool first = true;
        while (auto key = map_next_key(first)) {
            map_colon();
            member(*key);
        }
    });
}

template <class T> void TextReader::read_record(T& out) {
    auto c = parse_whitespace();
    if (!c) fail_peek(syntax::eof_value);
    // Flattened fields are matched by key, which an array does not have, so only an object is
    // accepted here.
    if constexpr (detail::has_flatten<T>) {
        if (*c != '{') throw peek_invalid_type(detail::struct_text<T>());
        in_container(false, [&] {
            bool first = true;
            detail::visit_flat_map(*this, first, out);
        });
    } else {
        if (*c != '{' && *c != '[') throw peek_invalid_type(detail::struct_text<T>());
        in_container(*c == '[', [&, array = *c == '['] {
            bool first = true;
            if (array)
                detail::visit_seq(*this, first, out);
            else
                detail::visit_map(*this, first, out);
        });
    }
}

// ---------------------------------------------------------------- the node reader

// Reads records out of parsed values (command arguments: Mode::Value) and out
// of content held back by a record reader (Mode::Content). The two differ
// only where their sources did: an enumeration's unit may be {} in held-back
// content, and an array's surplus elements are worded differently.
class NodeReader {
public:
    enum class Mode { Value, Content };

    // Keeps a pointer to the node: the tree must outlive the reader and stay unchanged while it
    // reads.
    NodeReader(const Content& node, Mode mode) : current_(&node), mode_(mode) {}

    void read_string(std::string& out) {
        if (cur().kind != Content::Kind::String) throw invalid_type(cur().describe(), "a string");
        out = cur().text;
    }
    void read_bool(bool& out) {
        if (cur().kind != Content::Kind::Bool) throw invalid_type(cur().describe(), "a boolean");
        out = cur().boolean;
    }
    template <class Int> void read_integer(Int& out) {
        // Copies the value into the Number form the text reader uses, so both sources get the same
        // range checks and type names.
        const Content& node = cur();
        Number number;
        switch (node.kind) {
            case Content::Kind::Unsigned:
                number.kind = Number::Kind::Unsigned;
                number.unsigned_value = node.unsigned_value;
                break;
            case Content::Kind::Signed:
                number.kind = Number::Kind::Signed;
                number.signed_value = node.signed_value;
                break;
            case Content::Kind::Float:
                number.kind = Number::Kind::Float;
                number.float_value = node.float_value;
                break;
            default: throw invalid_type(node.describe(), detail::integer_name<Int>());
        }
        detail::accept_integer(number, out);
    }
    void read_any(nlohmann::json& out) { out = value_of(cur()); }
    void read_content(Content& out) { out = cur(); }
    Content take_content() { return cur(); }

    // Gives the variant's position in names. A variant may be its bare name or an object with that
    // name as its single key: for front and back, both "back" and {"back": null} give 1.
    std::size_t read_enum(const std::string_view* names, std::size_t count) {
        const Content& node = cur();
        const std::string* name = nullptr;
        const Content* unit = nullptr;
        if (node.kind == Content::Kind::String) {
            name = &node.text;
        } else if (node.kind == Content::Kind::Map) {
            if (node.members.size() != 1) throw invalid_value("map", "map with a single key");
            name = &node.members.front().first;
            unit = &node.members.front().second;
        } else {
            throw invalid_type(node.describe(), "string or map");
        }
        // count stands for not found, as valid positions end at count - 1.
        std::size_t index = count;
        for (std::size_t i = 0; i < count; ++i)
            if (names[i] == *name) index = i;
        if (index == count) throw unknown_variant(*name, names, count);
        // Checked after the name, so an unknown variant is reported before a wrong value under it.
        // {"back": {}} passes in Content mode and is refused in Value mode.
        if (unit && unit->kind != Content::Kind::Null &&
            !(mode_ == Mode::Content && unit->kind == Content::Kind::Map && unit->members.empty()))
            throw invalid_type(unit->describe(), "unit");
        return index;
    }

    template <class T> void read_optional(std::optional<T>& out) {
        if (cur().kind == Content::Kind::Null) {
            out.reset();
            return;
        }
        T value{};
        Codec<T>::read(*this, value);
        out = std::move(value);
    }

    template <class T> void read_list(std::vector<T>& out) {
        // The list node is held in a reference of its own because current_ moves to each element,
        // and further down, while the loop runs.
        const Content& node = cur();
        if (node.kind != Content::Kind::Seq) throw invalid_type(node.describe(), "a sequence");
        out.clear();
        for (const auto& item : node.items) {
            current_ = &item;
            Codec<T>::read(*this, out.emplace_back());
        }
    }

    template <class Map> void read_string_map(Map& out) {
        const Content& node = cur();
        if (node.kind != Content::Kind::Map) throw invalid_type(node.describe(), "a map");
        out.clear();
        for (const auto& [key, value] : node.members) {
            current_ = &value;
            std::string text;
            read_string(text);
            // Content keeps members as a list and may hold a key twice; the later value wins, as
            // in the text reader.
            out[key] = std::move(text);
        }
    }

    template <class Pair> void read_pair(Pair& out) {
        const Content& node = cur();
        if (node.kind != Content::Kind::Seq) throw invalid_type(node.describe(), "a tuple of size 2");
        if (node.items.empty()) throw invalid_length(0, "a tuple of size 2");
        current_ = &node.items[0];
        Codec<typename Pair::first_type>::read(*this, out.first);
        // Tested after the first element is read, so an error inside that element is reported
        // before the short length, the same order as in the text reader.
        if (node.items.size() < 2) throw invalid_length(1, "a tuple of size 2");
        current_ = &node.items[1];
        Codec<typename Pair::second_type>::read(*this, out.second);
        check_surplus(node, 2);
    }

    template <class T> void read_record(T& out) {
        const Content& node = cur();
        if constexpr (detail::has_flatten<T>) {
            if (node.kind != Content::Kind::Map) throw invalid_type(node.describe(), detail::struct_text<T>());
            MapState state{&node};
            detail::visit_flat_map(*this, state, out);
        } else if (node.kind == Content::Kind::Seq) {
            SeqState state{&node};
            detail::visit_seq(*this, state, out);
            // Arrays need this check since visit_seq stops asking after the last field. Objects do
            // not: unknown keys are skipped.
            check_surplus(node, detail::field_count<T>);
        } else if (node.kind == Content::Kind::Map) {
            MapState state{&node};
            detail::visit_map(*this, state, out);
        } else {
            throw invalid_type(node.describe(), detail::struct_text<T>());
        }
    }

    // Reads the members of a map node into a record's own fields.
    template <class T> void read_record_members(T& out) {
        // Takes for granted that the current node is a map; read_flattened builds it as one.
        MapState state{&cur()};
        detail::visit_map(*this, state, out);
    }

    // The place in a container is kept outside the reader, so nested containers each have their
    // own while they share current_.
    struct SeqState {
        const Content* seq;
        std::size_t next = 0;
    };
    struct MapState {
        const Content* map;
        std::size_t next = 0;
        // Set by map_next_key and null before its first call, so map_value may follow only a call
        // that returned a key.
        const Content* value = nullptr;
    };
    bool seq_next(SeqState& state) {
        if (state.next >= state.seq->items.size()) return false;
        current_ = &state.seq->items[state.next++];
        return true;
    }
    // Hands out a copy of the key, which stays valid while the value is read. The cursor moves on
    // at once.
    std::optional<std::string> map_next_key(MapState& state) {
        if (state.next >= state.map->members.size()) return std::nullopt;
        const auto& member = state.map->members[state.next++];
        state.value = &member.second;
        return member.first;
    }
    void map_value(MapState& state) { current_ = state.value; }
    // Nothing to do: map_next_key has already stepped past the member, and current_ was not moved
    // to its value.
    void map_skip(MapState&) {}

private:
    const Content& cur() const { return *current_; }
    // Three elements for a record of two fields give length 3, with "fewer elements in array" in
    // Value mode and "2 elements in sequence" in Content mode.
    void check_surplus(const Content& seq, std::size_t used) const {
        if (seq.items.size() <= used) return;
        if (mode_ == Mode::Value) throw invalid_length(seq.items.size(), "fewer elements in array");
        throw invalid_length(seq.items.size(), used == 1 ? std::string("1 element in sequence")
                                                         : std::to_string(used) + " elements in sequence");
    }

    // The node the next read call works on. It is moved by seq_next, map_value and the loops
    // above, and not moved back after a nested read.
    const Content* current_;
    Mode mode_;
};

namespace detail {

// Gathers the held members this record has fields for into a map of its own and reads that as an
// ordinary object, so required fields are checked as well.
template <class M> void read_flattened(Held& held, std::vector<bool>& taken, M& out) {
    Content members;
    members.kind = Content::Kind::Map;
    for (std::size_t i = 0; i < held.size(); ++i) {
        // The taken test must come first: a taken member has been moved away and its name can no
        // longer be relied on.
        if (taken[i] || plain_field_index<M>(held[i].first) < 0) continue;
        taken[i] = true;
        // Members keep their order, and a key held twice is passed on twice, so that visit_member
        // refuses it as a duplicate.
        members.members.push_back(std::move(held[i]));
    }
    NodeReader reader(members, NodeReader::Mode::Content);
    reader.read_record_members(out);
}

template <class T> void write_fields(Writer& writer, const T& value) {
    for_each_field<T>([&](const auto& field, std::size_t) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::kind == FieldKind::Flatten) {
            // No key and no new object: the flattened record's fields go straight into the object
            // already open. That is why begin_object and end_object stand in Codec and not here.
            write_fields(writer, value.*(field.member));
        } else {
            writer.key(field.name);
            Codec<typename F::Member>::write(writer, value.*(field.member));
        }
    });
}

}  // namespace detail

// ---------------------------------------------------------------- codecs

template <> struct Codec<std::string> {
    template <class De> static void read(De& de, std::string& out) { de.read_string(out); }
    static void write(Writer& writer, const std::string& value) { writer.string(value); }
};

template <> struct Codec<bool> {
    template <class De> static void read(De& de, bool& out) { de.read_bool(out); }
    static void write(Writer& writer, bool value) { writer.boolean(value); }
};

// bool is an integral type too and has to be left out, or it would be read and written as a
// number.
template <class Int>
requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>) struct Codec<Int> {
    template <class De> static void read(De& de, Int& out) { de.read_integer(out); }
    static void write(Writer& writer, Int value) {
        if constexpr (std::is_signed_v<Int>)
            writer.signed_integer(value);
        else
            writer.unsigned_integer(value);
    }
};

template <class T> struct Codec<std::optional<T>> {
    template <class De> static void read(De& de, std::optional<T>& out) { de.read_optional(out); }
    // An empty optional is written as null, and write_fields has already put its key, so an unset
    // field still shows in the output.
    static void write(Writer& writer, const std::optional<T>& value) {
        if (value)
            Codec<T>::write(writer, *value);
        else
            writer.null();
    }
};

template <class T> struct Codec<std::vector<T>> {
    template <class De> static void read(De& de, std::vector<T>& out) { de.read_list(out); }
    static void write(Writer& writer, const std::vector<T>& values) {
        writer.begin_array();
        for (const auto& value : values) Codec<T>::write(writer, value);
        writer.end_array();
    }
};

template <> struct Codec<std::map<std::string, std::string>> {
    using Map = std::map<std::string, std::string>;
    template <class De> static void read(De& de, Map& out) { de.read_string_map(out); }
    // Keys come out in the map's sorted order, not in the order they were read.
    static void write(Writer& writer, const Map& map) {
        writer.begin_object();
        for (const auto& [key, value] : map) {
            writer.key(key);
            writer.string(value);
        }
        writer.end_object();
    }
};

template <class A, class B> struct Codec<std::pair<A, B>> {
    template <class De> static void read(De& de, std::pair<A, B>& out) { de.read_pair(out); }
    static void write(Writer& writer, const std::pair<A, B>& pair) {
        writer.begin_array();
        Codec<A>::write(writer, pair.first);
        Codec<B>::write(writer, pair.second);
        writer.end_array();
    }
};

template <> struct Codec<nlohmann::json> {
    template <class De> static void read(De& de, nlohmann::json& out) { de.read_any(out); }
    static void write(Writer& writer, const nlohmann::json& value) { writer.any(value); }
};

// Variants are converted by position, so the enumerators must count up from 0 in the order of
// names: with front and back, back must have the value 1. Writing uses the value as an index, so
// it must be one of the declared ones.
template <Enumerated E> struct Codec<E> {
    template <class De> static void read(De& de, E& out) {
        const auto& names = Enum<E>::names;
        out = static_cast<E>(de.read_enum(names.data(), names.size()));
    }
    static void write(Writer& writer, E value) { writer.string(Enum<E>::names[static_cast<std::size_t>(value)]); }
};

template <Described T> struct Codec<T> {
    template <class De> static void read(De& de, T& out) { de.read_record(out); }
    static void write(Writer& writer, const T& value) {
        writer.begin_object();
        detail::write_fields(writer, value);
        writer.end_object();
    }
};

// The text of an enumeration's variant: its JSON string.
template <Enumerated E> std::string_view name_of(E value) { return Enum<E>::names[static_cast<std::size_t>(value)]; }

// Looks a variant up by its exact text.
template <Enumerated E> std::optional<E> variant_named(std::string_view text) {
    const auto& names = Enum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------- entry points

// Reads one value from a whole text as read_text does, accepting and refusing
// exactly the same texts, but keeps only what stands inside at most
// `kept_depth` arrays and objects (the value's own included): anything
// deeper is checked and dropped, so strings stay empty, lists and maps empty
// and any-JSON values null. Numbers, booleans and enumerations are kept at
// every depth. For a digest of a large record: a run's index entry.
template <class T> error::Result<T, ReadError> read_text_shallow(std::string_view text, int kept_depth) {
    try {
        TextReader reader(text, kept_depth);
        // Missing keys keep what this value starts with, so T needs a default constructor and its
        // member initializers are the defaults.
        T out{};
        Codec<T>::read(reader, out);
        // Must run before the result is returned: it refuses text left over after an otherwise
        // valid value.
        reader.end();
        return out;
    } catch (ReadError& error) {
        return error::fail(std::move(error));
    }
}

// Reads one value from a whole text (or file's bytes): nothing but
// whitespace may follow it. Errors carry their line and column.
template <class T> error::Result<T, ReadError> read_text(std::string_view text) {
    // Full reading is shallow reading with the kept depth at the reader's maximum, so both share
    // one path and cannot drift apart in what they accept.
    return read_text_shallow<T>(text, TextReader::max_depth);
}

// Reads one value from held-back or parsed content; errors carry no position.
template <class T> error::Result<T, ReadError> read_node(const Content& node, NodeReader::Mode mode) {
    try {
        NodeReader reader(node, mode);
        T out{};
        Codec<T>::read(reader, out);
        return out;
    } catch (ReadError& error) {
        return error::fail(std::move(error));
    }
}

// Reads one value from an already parsed JSON value (a command argument).
template <class T> error::Result<T, ReadError> read_value(const nlohmann::json& value) {
    // The converted tree is a temporary that lives until read_node has returned, long enough
    // because the result holds its own T.
    return read_node<T>(content_of(value), NodeReader::Mode::Value);
}

// Any JSON document, with the reader's limits and messages.
inline error::Result<nlohmann::json, ReadError> parse(std::string_view text) { return read_text<nlohmann::json>(text); }

template <class T> void write(Writer& writer, const T& value) { Codec<T>::write(writer, value); }

// The string is not cleared here; to_compact and to_pretty each start from an empty one.
template <class T> void append(std::string& out, const T& value, Style style) {
    Writer writer(out, style);
    Codec<T>::write(writer, value);
}

template <class T> std::string to_compact(const T& value) {
    std::string out;
    append(out, value, Style::Compact);
    return out;
}

template <class T> std::string to_pretty(const T& value) {
    std::string out;
    append(out, value, Style::Pretty);
    return out;
}

}  // namespace json
