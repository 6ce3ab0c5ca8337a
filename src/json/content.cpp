/*
 * Converts between nlohmann::json and Content, a tagged tree in which kind tells which field holds
 * the value. content_of and value_of recurse in opposite directions, one stack frame for each
 * level of nesting. A round trip need not give back the same value: content_of turns non-negative
 * signed integers into Unsigned and binary values into Null, and value_of merges repeated keys.
 */
#include "json/content.hpp"

#include "json/describe.hpp"

namespace json {

Content::Content() = default;
Content::~Content() = default;
Content::Content(const Content&) = default;
Content::Content(Content&&) noexcept = default;
Content& Content::operator=(const Content&) = default;
Content& Content::operator=(Content&&) noexcept = default;

std::string Content::describe() const {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return describe_bool(boolean);
        case Kind::Unsigned: return describe_unsigned(unsigned_value);
        case Kind::Signed: return describe_signed(signed_value);
        case Kind::Float: return describe_float(float_value);
        case Kind::String: return describe_string(text);
        case Kind::Seq: return "sequence";
        case Kind::Map: return "map";
    }
    // Reached only when kind holds something outside its enumerators, since each case above
    // returns.
    return "null";
}

Content content_of(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    Content out;
    switch (value.type()) {
        // Content has no kind for binary or discarded values, so they leave out at its default,
        // Null.
        case Type::null:
        case Type::discarded:
        case Type::binary: break;
        case Type::boolean:
            out.kind = Content::Kind::Bool;
            out.boolean = value.get<bool>();
            break;
        case Type::number_unsigned:
            out.kind = Content::Kind::Unsigned;
            out.unsigned_value = value.get<std::uint64_t>();
            break;
        case Type::number_integer: {
            auto number = value.get<std::int64_t>();
            // The sign picks the kind, not the library's storage type: a 5 held as number_integer
            // becomes Unsigned 5, and -5 becomes Signed. TextReader::parse_number splits integers
            // the same way, so both sources agree.
            if (number >= 0) {
                out.kind = Content::Kind::Unsigned;
                out.unsigned_value = static_cast<std::uint64_t>(number);
            } else {
                out.kind = Content::Kind::Signed;
                out.signed_value = number;
            }
            break;
        }
        case Type::number_float:
            out.kind = Content::Kind::Float;
            out.float_value = value.get<double>();
            break;
        case Type::string:
            out.kind = Content::Kind::String;
            out.text = value.get<std::string>();
            break;
        case Type::array:
            out.kind = Content::Kind::Seq;
            out.items.reserve(value.size());
            for (const auto& element : value) out.items.push_back(content_of(element));
            break;
        case Type::object:
            out.kind = Content::Kind::Map;
            out.members.reserve(value.size());
            // The library's object is a sorted map with unique keys, so members come out in key
            // order here, not in the order of the text.
            for (const auto& [key, member] : value.items()) out.members.emplace_back(key, content_of(member));
            break;
    }
    return out;
}

nlohmann::json value_of(const Content& content) {
    switch (content.kind) {
        case Content::Kind::Null: return nullptr;
        case Content::Kind::Bool: return content.boolean;
        case Content::Kind::Unsigned: return content.unsigned_value;
        case Content::Kind::Signed: return content.signed_value;
        case Content::Kind::Float: return content.float_value;
        case Content::Kind::String: return content.text;
        case Content::Kind::Seq: {
            // Made an array explicitly, so that a sequence without items gives [] and not null.
            auto out = nlohmann::json::array();
            for (const auto& item : content.items) out.push_back(value_of(item));
            return out;
        }
        case Content::Kind::Map: {
            auto out = nlohmann::json::object();
            // Assigning through operator[] is what lets the later of two equal keys win: members
            // a=1, a=2 give {"a":2}.
            for (const auto& [key, member] : content.members) out[key] = value_of(member);
            return out;
        }
    }
    return nullptr;
}

}  // namespace json
