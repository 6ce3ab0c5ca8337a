#include "host/lines.hpp"

#include <algorithm>
#include <set>

#include "crypto/secret.hpp"
#include "json/codec.hpp"
#include "json/content.hpp"
#include "json/read_error.hpp"
#include "json/writer.hpp"
#include "text/quote.hpp"

namespace host {

namespace {

// "invalid type: integer `5`, expected {expected}", in the reader's words.
std::string refusal(const json::Content& value, std::string_view expected) {
    return json::invalid_type(value.describe(), expected).message;
}

// The first key that one object within `value` holds twice.
const std::string* repeated_key(const json::Content& value) {
    if (value.kind == json::Content::Kind::Seq) {
        for (const auto& item : value.items)
            if (const auto* key = repeated_key(item)) return key;
    } else if (value.kind == json::Content::Kind::Map) {
        std::set<std::string_view> keys;
        for (const auto& [key, member] : value.members) {
            if (!keys.insert(key).second) return &key;
            if (const auto* inner = repeated_key(member)) return inner;
        }
    }
    return nullptr;
}

// A line may carry a secret: the texts of its reading are wiped before they
// are freed, as the dispatcher wipes the arguments handed on.
struct WipedTexts {
    json::Content value;

    WipedTexts() = default;
    WipedTexts(const WipedTexts&) = delete;
    WipedTexts& operator=(const WipedTexts&) = delete;
    ~WipedTexts() { wipe(value); }

    static void wipe(json::Content& content) noexcept {
        crypto::wipe(content.text);
        for (auto& item : content.items) wipe(item);
        for (auto& member : content.members) wipe(member.second);
    }
};

// The text of the top-level member "id" as it stands in the line, for a
// line that is one object.
std::string id_text(std::string_view line) {
    json::TextReader reader(line);
    std::string_view id = "null";
    reader.read_members([&](std::string_view key) {
        const std::size_t start = reader.offset();
        reader.skip_value();
        if (key != "id") return;
        id = line.substr(start, reader.offset() - start);
        id.remove_prefix(std::min(id.find_first_not_of(" \t\n\r"), id.size()));
    });
    return std::string(id);
}

}  // namespace

std::variant<Request, BadLine> read_request(std::string_view line) {
    if (line.size() > max_line_bytes) {
        return BadLine{"null",
                       "the request is longer than " + std::to_string(max_line_bytes) + " bytes: it was not read"};
    }
    WipedTexts read;
    json::Content& value = read.value;
    try {
        json::TextReader reader(line);
        reader.read_content(value);
        reader.end();
    } catch (const json::ReadError& error) {
        return BadLine{"null", "the request is not JSON: " + error.text()};
    }
    if (value.kind != json::Content::Kind::Map) {
        return BadLine{"null",
                       "the request is not an object: " + refusal(value, "an object with \"cmd\" and \"args\"")};
    }

    const json::Content* command = nullptr;
    const json::Content* args = nullptr;
    std::size_t ids = 0;
    for (const auto& [key, member] : value.members) {
        if (key == "id") ++ids;
        if (key == "cmd" && !command) command = &member;
        if (key == "args" && !args) args = &member;
    }
    std::string id = ids == 1 ? id_text(line) : "null";
    if (const std::string* repeated = repeated_key(value)) {
        return BadLine{std::move(id),
                       "the request has the key " + text::quote_debug(*repeated) + " twice in one object"};
    }
    if (!command) return BadLine{std::move(id), "the request names no command: it has no \"cmd\""};
    if (command->kind != json::Content::Kind::String) {
        return BadLine{std::move(id), "the request's \"cmd\" is not a command name: " + refusal(*command, "a string")};
    }
    // Any JSON value goes on as the call's arguments: the commands read only
    // objects' keys, as the shell does.
    return Request{std::move(id), command->text, args ? json::value_of(*args) : nlohmann::json::object()};
}

bool read_line(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* input = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = input->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (!any) in.setstate(std::ios::eofbit | std::ios::failbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (line.size() <= max_line_bytes) line.push_back(static_cast<char>(c));
    }
}

std::string answer_line(std::string_view id, const commands::Answer& answer) {
    std::string line = "{\"id\":";
    line += id;
    line += answer.ok ? ",\"ok\":" : ",\"err\":";
    line += answer.json;
    line += '}';
    return line;
}

}  // namespace host
