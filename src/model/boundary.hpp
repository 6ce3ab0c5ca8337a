#pragma once
// The two records that exist only where the front-end meets the commands:
// `Holder`, an argument naming whose secret is meant, and `StepRequest`, the
// answer to whether a step can be sent now.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/codec.hpp"

namespace model {

enum class HolderKind { Project, Setup };

// Whose client secret or private key is meant: a project's (its setups use
// it unless they hold their own) or one setup's alone. Only ever read.
struct Holder {
    HolderKind kind = HolderKind::Project;
    std::string id;

    static Holder project(std::string id) { return {HolderKind::Project, std::move(id)}; }
    static Holder setup(std::string id) { return {HolderKind::Setup, std::move(id)}; }

    friend bool operator==(const Holder&, const Holder&) = default;
};

// Whether a step of a live run can be sent now: ready with the request it
// would send, waiting for a value that an earlier step produces, or blocked.
// Only ever written. The request type is a parameter so that this form does
// not depend on the request record; `StepRequest` is the alias over
// `HttpRequest` (model/step_request.hpp).
template <class Request> struct BasicStepRequest {
    struct Ready {
        Request request;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Waiting {
        std::string what;        // the missing value in words, e.g. "the code"
        std::uint32_t step = 0;  // position of the step that produces it, from 1; 0 when the run has none
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    struct Blocked {
        std::string reason;
        friend bool operator==(const Blocked&, const Blocked&) = default;
    };

    std::variant<Ready, Waiting, Blocked> state;

    static BasicStepRequest ready(Request request) { return {Ready{std::move(request)}}; }
    static BasicStepRequest waiting(std::string what, std::uint32_t step) { return {Waiting{std::move(what), step}}; }
    static BasicStepRequest blocked(std::string reason) { return {Blocked{std::move(reason)}}; }

    // "ready", "waiting" or "blocked": the value of the key `state`.
    std::string_view state_name() const {
        static constexpr std::string_view names[] = {"ready", "waiting", "blocked"};
        return names[state.index()];
    }

    friend bool operator==(const BasicStepRequest&, const BasicStepRequest&) = default;
};

}  // namespace model

template <> struct json::Enum<model::HolderKind> {
    static constexpr std::array<std::string_view, 2> names{"project", "setup"};
};

// {"kind": "project" | "setup", "id": "..."}, or ["setup", "..."]. It arrives
// only as a command argument, so only parsed values are read.
template <> struct json::Codec<model::Holder> { static void read(NodeReader& de, model::Holder& out); };

// {"state":"ready","request":{...}}, {"state":"waiting","what":"...","step":2}
// or {"state":"blocked","reason":"..."}.
template <class Request> struct json::Codec<model::BasicStepRequest<Request>> {
    using StepRequest = model::BasicStepRequest<Request>;

    static void write(Writer& writer, const StepRequest& value) {
        writer.begin_object();
        writer.key("state");
        writer.string(value.state_name());
        std::visit([&](const auto& state) { write_fields(writer, state); }, value.state);
        writer.end_object();
    }

private:
    static void write_fields(Writer& writer, const typename StepRequest::Ready& ready) {
        writer.key("request");
        Codec<Request>::write(writer, ready.request);
    }
    static void write_fields(Writer& writer, const typename StepRequest::Waiting& waiting) {
        writer.key("what");
        writer.string(waiting.what);
        writer.key("step");
        writer.unsigned_integer(waiting.step);
    }
    static void write_fields(Writer& writer, const typename StepRequest::Blocked& blocked) {
        writer.key("reason");
        writer.string(blocked.reason);
    }
};
