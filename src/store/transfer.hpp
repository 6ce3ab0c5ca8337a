#pragma once
// The project export file: a project and its setups as a self-contained text
// that leaves one installation and enters another as a new project. It holds
// no ids, run counters, creation times, runs, secret flags or secrets; a
// setup's disabled shared parameters are written as positions in the shared
// list, so that an import re-binds them to the new ids.
//
// An import is untrusted input: its size, nesting depth, name lengths and
// list lengths are bounded, and only http and https addresses are taken over
// (any other address becomes empty, so an import cannot point the browser or
// the back channel at another kind of URL). Names are text only: no name ever
// becomes part of a path.
//
// Store::export_project and Store::import_project are in transfer.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "error/result.hpp"
#include "json/codec.hpp"
#include "model/client_settings.hpp"
#include "model/endpoints.hpp"
#include "model/enums.hpp"
#include "model/overrides.hpp"
#include "store/projects.hpp"

namespace store::transfer {

inline constexpr std::string_view export_kind = "project";
inline constexpr std::uint32_t export_version = 2;
inline constexpr std::size_t max_import_bytes = 1048576;
inline constexpr std::size_t max_name_chars = projects::max_name_chars;
inline constexpr std::size_t max_setups = 100;
inline constexpr std::size_t max_params = 50;

struct ExportedParam {
    std::string name;
    std::string value;

    friend bool operator==(const ExportedParam&, const ExportedParam&) = default;
};

// A setup's changes of one shared list, the shared ids as positions from 0.
struct ExportedChanges {
    std::vector<std::uint64_t> disabled;
    std::vector<ExportedParam> added;

    friend bool operator==(const ExportedChanges&, const ExportedChanges&) = default;
};

using ExportedOverrides = model::ClientShape<std::optional, ExportedChanges>;

struct ExportedSetup {
    std::string name;
    model::WorkflowId workflow = model::WorkflowId::AuthorizationCode;
    bool ignore_validation = false;
    ExportedOverrides overrides;

    friend bool operator==(const ExportedSetup&, const ExportedSetup&) = default;
};

using ExportedSettings = model::ClientShape<model::Itself, std::vector<ExportedParam>>;

struct ExportedProject {
    std::string name;
    model::Provider provider = model::Provider::Oidc;
    std::string discovery_url;
    model::Endpoints config;
    std::map<std::string, std::string> discovered;
    ExportedSettings settings;
    std::vector<ExportedSetup> setups;

    friend bool operator==(const ExportedProject&, const ExportedProject&) = default;
};

// The whole file. Read with every key optional: a missing kind or version
// fails the checks that follow the reading.
struct Export {
    std::string quorvelle;
    std::uint32_t version = 0;
    ExportedProject project;

    friend bool operator==(const Export&, const Export&) = default;
};

// Refuses an export longer than max_import_bytes: "this {what} is {} bytes:
// an export is at most {}" (invalid_input), `what` being "file" for a file
// and "export text" for a text given as it is.
error::AppResult<error::Unit> within_size(std::size_t bytes, std::string_view what);

// The text of the file that the user picked to import a project from: a
// regular file of at most max_import_bytes, read without waiting for a writer
// and without holding more than one byte over the limit. "failed" with the
// system's text when its metadata cannot be read; "invalid_input" for a
// directory ("Is a directory (os error 21)"), anything else that is not a
// regular file (not_a_regular_file_text), a file over the limit (within_size's
// text, the file not read), a read error or bytes that are not UTF-8. Blocks:
// run it on the pool for blocking work.
error::AppResult<std::string> read_import_file(const std::filesystem::path& path);

// Writes the export text to the file that the user chose, through
// files::atomic_write_bytes, so that a regular file there is replaced whole.
// A target that exists (followed through links) and is neither a regular
// file nor a directory (a FIFO, a device, a socket) is refused untouched:
// "invalid_input" "this is not a regular file: choose a file to export the
// project to". Blocks: run it on the pool for blocking work.
error::AppResult<error::Unit> write_export_file(const std::filesystem::path& target, std::string_view text);

// The refusal of a FIFO, a device or a socket.
const std::string& not_a_regular_file_text();

// The trimmed name, refused above max_name_chars characters (Unicode scalar
// values): "a name in this export is longer than {} characters".
error::AppResult<std::string> bounded(std::string_view name);

// The list, refused above max_params entries: "this export has {} extra
// parameters in one list: at most {} are read".
error::AppResult<std::vector<ExportedParam>> bounded_params(std::vector<ExportedParam> params);

std::vector<ExportedParam> shared_out(const std::vector<model::SharedParam>& shared);
// Each entry with a new id, in order; bounded as bounded_params.
error::AppResult<std::vector<model::SharedParam>> shared_in(std::vector<ExportedParam> params);

// Disabled ids as their first position in `shared`; ids no longer there are left out.
ExportedChanges changes_out(const model::ParamChanges& changes, const std::vector<model::SharedParam>& shared);
// Positions within `shared` as its ids, others dropped; the added list
// bounded as bounded_params, its entries with a name and a value only.
error::AppResult<model::ParamChanges> changes_in(const ExportedChanges& changes,
                                                 const std::vector<model::SharedParam>& shared);

// The address when it is empty or an absolute http or https URL, else "".
std::string web_address(std::string_view address);

}  // namespace store::transfer

template <> struct json::Record<store::transfer::ExportedParam> {
    using P = store::transfer::ExportedParam;
    static constexpr std::string_view name = "ExportedParam";
    static constexpr auto fields = std::tuple{field("name", &P::name), field("value", &P::value)};
};

template <> struct json::Record<store::transfer::ExportedChanges> {
    using C = store::transfer::ExportedChanges;
    static constexpr std::string_view name = "ExportedChanges";
    static constexpr auto fields = std::tuple{field("disabled", &C::disabled), field("added", &C::added)};
};

template <> struct json::Record<store::transfer::ExportedOverrides> {
    static constexpr std::string_view name = "ExportedOverrides";
    static constexpr auto fields = model::client_setting_fields<store::transfer::ExportedOverrides>();
};

template <> struct json::Record<store::transfer::ExportedSetup> {
    using S = store::transfer::ExportedSetup;
    static constexpr std::string_view name = "ExportedSetup";
    static constexpr auto fields =
        std::tuple{field("name", &S::name), field("workflow", &S::workflow),
                   field("ignore_validation", &S::ignore_validation), field("overrides", &S::overrides)};
};

template <> struct json::Record<store::transfer::ExportedSettings> {
    static constexpr std::string_view name = "ExportedSettings";
    static constexpr auto fields = model::client_setting_fields<store::transfer::ExportedSettings>();
};

template <> struct json::Record<store::transfer::ExportedProject> {
    using P = store::transfer::ExportedProject;
    static constexpr std::string_view name = "ExportedProject";
    static constexpr auto fields = std::tuple{
        field("name", &P::name),     field("provider", &P::provider),     field("discovery_url", &P::discovery_url),
        field("config", &P::config), field("discovered", &P::discovered), field("settings", &P::settings),
        field("setups", &P::setups)};
};

template <> struct json::Record<store::transfer::Export> {
    using E = store::transfer::Export;
    static constexpr std::string_view name = "Export";
    static constexpr auto fields =
        std::tuple{field("quorvelle", &E::quorvelle), field("version", &E::version), field("project", &E::project)};
};
