#pragma once
// One name and value of a request: a header, a query parameter or a form
// parameter, with where its value came from, whether it is a credential, and
// whether it is filled in only when the request is sent.

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.hpp"
#include "model/enums.hpp"

namespace model {

struct Source {
    std::string what;        // "code", "code_verifier", "access_token", ...
    std::uint32_t step = 0;  // position of the producing step, from 1; 0 when the run has none

    friend bool operator==(const Source&, const Source&) = default;
};

struct Param {
    std::string name;
    std::string value;
    std::optional<Source> source;
    bool secret = false;
    std::optional<Fill> fill;

    static Param make(std::string name, std::string value);
    static Param from_step(std::string name, std::string value, std::string what, std::uint32_t step);

    friend bool operator==(const Param&, const Param&) = default;
};

// The label a recorded request shows in place of a filled value.
std::string_view fill_label(Fill fill);

}  // namespace model

template <> struct json::Record<model::Source> {
    static constexpr std::string_view name = "Source";
    static constexpr auto fields =
        std::tuple{required("what", &model::Source::what), required("step", &model::Source::step)};
};

template <> struct json::Record<model::Param> {
    static constexpr std::string_view name = "Param";
    static constexpr auto fields =
        std::tuple{field("name", &model::Param::name), field("value", &model::Param::value),
                   field("source", &model::Param::source), field("secret", &model::Param::secret),
                   field("fill", &model::Param::fill)};
};
