// The headless driver's request lines: any line is either a request or a
// refusal with a readable reason; its answer line is one line of JSON that
// carries the request's id. The arguments a request brings are read as the
// commands read theirs: a value that reads is written back and reads again
// to the same value, and a refusal is a readable text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "host/lines.hpp"
#include "model/boundary.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "model/overrides.hpp"
#include "model/request.hpp"
#include "model/run_config.hpp"
#include "support.hpp"

namespace {

using fuzz::require;
using Json = nlohmann::json;

// The answer line reads back as {"id": <the id>, "ok"|"err": <value>}, the
// id being the request's own JSON text.
void require_answer(std::string_view id, const commands::Answer& answer) {
    auto line = host::answer_line(id, answer);
    require(line.find('\n') == std::string::npos);
    auto read = json::parse(line);
    auto sent = json::parse(id);
    require(read && read->is_object() && read->size() == 2);
    require(sent && read->at("id") == *sent);
    require(read->contains(answer.ok ? "ok" : "err"));
}

template <class T> std::optional<T> readable(const Json& args, std::string_view command, std::string_view key) {
    auto read = commands::args::read<T>(args, command, key);
    if (read) return std::move(read).value();
    fuzz::require_message(read.error());
    return std::nullopt;
}

template <class T> void argument(const Json& args, std::string_view command, std::string_view key) {
    auto read = readable<T>(args, command, key);
    if (!read) return;
    auto written = json::to_compact(*read);
    auto again = json::read_text<T>(written);
    require(again && *again == *read);
}

void arguments(const Json& args, std::string_view command, std::string_view key) {
    argument<std::string>(args, command, key);
    argument<std::optional<std::string>>(args, command, key);
    argument<bool>(args, command, key);
    readable<model::Holder>(args, command, key);  // read from arguments only, never written
    argument<model::WorkflowId>(args, command, key);
    argument<model::StepKey>(args, command, key);
    argument<model::SaveTarget>(args, command, key);
    argument<model::Endpoints>(args, command, key);
    argument<model::ClientSettings>(args, command, key);
    argument<model::ClientOverrides>(args, command, key);
    argument<model::RunConfig>(args, command, key);
    argument<model::RunValues>(args, command, key);
    argument<std::optional<model::HttpRequest>>(args, command, key);
    auto view = commands::args::read_text_view(args, command, key);
    if (!view) fuzz::require_message(view.error());
}

void line(std::string_view text) {
    auto read = host::read_request(text);
    if (auto* bad = std::get_if<host::BadLine>(&read)) {
        fuzz::require_message(bad->why);
        require_answer(bad->id, commands::Answer::failure(bad->why));
        return;
    }
    const auto& request = std::get<host::Request>(read);
    require_answer(request.id, commands::Answer::result(std::string(commands::reply::nothing)));
    if (const auto* command = commands::find(request.command))
        for (auto key : command->keys) arguments(request.args, request.command, key);
    if (request.args.is_object())
        for (const auto& [key, value] : request.args.items()) arguments(request.args, request.command, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto text : fuzz::lines(fuzz::text_of(data, size))) line(text);
    return 0;
}
