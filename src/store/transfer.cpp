/*
 * Turns a stored project into a self-contained export text and such a text back into a new
 * project, and reads and writes the files that carry it. Export writes disabled ids as positions
 * in their shared list; import goes the other way, so the shared lists get their new ids first and
 * each setup's positions are resolved against them afterwards. Count, length and address rules
 * apply on the way in, while export writes values as stored. Import works on locals and appends to
 * projects_ after the last check, so a refused text adds no project.
 */
#include "store/transfer.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "error/os_error.hpp"
#include "files/read.hpp"
#include "files/write.hpp"
#include "model/clock.hpp"
#include "model/ids.hpp"
#include "model/param.hpp"
#include "store/projects.hpp"
#include "store/store.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace store {

namespace transfer {

using error::AppError;

namespace {

constexpr std::string_view product_name = "Quorvelle";

AppError not_an_export() { return AppError::invalid("this file is not a Quorvelle project export"); }

// Each change list is paired with the shared list it refers to. Positions mean nothing outside
// that list, so crossing authorize and token here would disable other parameters after an import.
ExportedOverrides overrides_out(const model::ClientOverrides& overrides, const model::ClientSettings& shared) {
    return model::reshaped<ExportedOverrides>(overrides, changes_out(overrides.extra_authorize, shared.extra_authorize),
                                              changes_out(overrides.extra_token, shared.extra_token));
}

ExportedSettings settings_out(const model::ClientSettings& settings) {
    return model::reshaped<ExportedSettings>(settings, shared_out(settings.extra_authorize),
                                             shared_out(settings.extra_token));
}

// The braces fill the members by position, so the calls must stay in the order in which Endpoints
// declares them. A refused address becomes empty by itself; the other endpoints stay.
model::Endpoints web_endpoints(const model::Endpoints& endpoints) {
    return {web_address(endpoints.issuer),         web_address(endpoints.authorization_endpoint),
            web_address(endpoints.token_endpoint), web_address(endpoints.userinfo_endpoint),
            web_address(endpoints.jwks_uri),       web_address(endpoints.end_session_endpoint)};
}

// The discovered values can be put back into an endpoint with one click:
// they follow the endpoints' rule, and an entry that does not is dropped, as
// a discovery leaves out a member that was no text.
std::map<std::string, std::string> web_discovered(const std::map<std::string, std::string>& discovered) {
    std::map<std::string, std::string> out;
    // web_address returns "" both for an empty and for a refused value, so emptiness is tested
    // first: an empty entry is kept, one with an ftp address is dropped.
    for (const auto& [name, value] : discovered)
        if (value.empty() || !web_address(value).empty()) out.emplace(name, value);
    return out;
}

}  // namespace

// The limit itself passes: 1048576 bytes are accepted, 1048577 are refused.
error::AppResult<error::Unit> within_size(std::size_t bytes, std::string_view what) {
    if (bytes > max_import_bytes)
        return error::fail(AppError::invalid("this " + std::string(what) + " is " + std::to_string(bytes) +
                                             " bytes: an export is at most " + std::to_string(max_import_bytes)));
    return error::Unit{};
}

const std::string& not_a_regular_file_text() {
    static const std::string text = "this is not a regular file: choose a file that a project was exported to";
    return text;
}

namespace {

AppError import_refusal(const ::files::Refusal& refusal) {
    using Kind = ::files::Refusal::Kind;
    switch (refusal.kind) {
        case Kind::Metadata: return AppError::failed(error::os_error_text(refusal.code));
        case Kind::NotRegular: return AppError::invalid(not_a_regular_file_text());
        // Borrows the size message by taking the error of within_size, which exists only while
        // refusal.length is above max_import_bytes; read_import_file passes that same limit to the
        // reader.
        case Kind::TooLarge: return within_size(refusal.length, "file").error();
        // Read errors leave the switch and become invalid input, whereas a metadata error is
        // reported as failed.
        case Kind::Io: break;
    }
    return AppError::invalid(error::os_error_text(refusal.code));
}

}  // namespace

error::AppResult<error::Unit> write_export_file(const std::filesystem::path& target, std::string_view text) {
    // Looked at right before the write, through links: the rename would put
    // a file in place of the node itself.
    struct stat node {};
    // A failed stat, as for a target that does not exist yet, and a directory both go on to
    // atomic_write_bytes, whose result the caller gets.
    if (::stat(target.c_str(), &node) == 0 && !S_ISREG(node.st_mode) && !S_ISDIR(node.st_mode))
        return error::fail(AppError::invalid("this is not a regular file: choose a file to export the project to"));
    return ::files::atomic_write_bytes(target, text);
}

error::AppResult<std::string> read_import_file(const std::filesystem::path& path) {
    auto bytes = ::files::read_regular_file(path, max_import_bytes);
    if (!bytes) return error::fail(import_refusal(bytes.error()));
    if (!text::utf8::is_valid(*bytes)) return error::fail(AppError::invalid("stream did not contain valid UTF-8"));
    return std::move(bytes).value();
}

error::AppResult<std::string> bounded(std::string_view name) {
    std::string_view trimmed = text::trim(name);
    // Counted after trimming and in characters, so surrounding white space costs nothing and a
    // three-byte character counts as one. A blank name passes as an empty string; import_project
    // refuses that for the project itself.
    if (text::utf8::char_count(trimmed) > max_name_chars)
        return error::fail(AppError::invalid("a name in this export is longer than " + std::to_string(max_name_chars) +
                                             " characters"));
    return std::string(trimmed);
}

error::AppResult<std::vector<ExportedParam>> bounded_params(std::vector<ExportedParam> params) {
    if (params.size() > max_params)
        return error::fail(AppError::invalid("this export has " + std::to_string(params.size()) +
                                             " extra parameters in one list: at most " + std::to_string(max_params) +
                                             " are read"));
    return params;
}

std::vector<ExportedParam> shared_out(const std::vector<model::SharedParam>& shared) {
    std::vector<ExportedParam> out;
    out.reserve(shared.size());
    for (const auto& param : shared) out.push_back({param.name, param.value});
    return out;
}

error::AppResult<std::vector<model::SharedParam>> shared_in(std::vector<ExportedParam> params) {
    // The count is checked before any id is made. Order is kept, because changes_in later finds
    // entries by their index in this list.
    auto bounded_list = bounded_params(std::move(params));
    if (!bounded_list) return error::fail(bounded_list.error());
    std::vector<model::SharedParam> out;
    out.reserve(bounded_list->size());
    for (auto& param : *bounded_list) out.push_back({model::new_id(), std::move(param.name), std::move(param.value)});
    return out;
}

ExportedChanges changes_out(const model::ParamChanges& changes, const std::vector<model::SharedParam>& shared) {
    ExportedChanges out;
    for (const auto& id : changes.disabled) {
        // With shared ids a, b, c, the disabled ids c, x become the single position 2: x is not
        // found and leaves no gap.
        auto at = std::find_if(shared.begin(), shared.end(), [&](const model::SharedParam& p) { return p.id == id; });
        if (at != shared.end()) out.disabled.push_back(static_cast<std::uint64_t>(at - shared.begin()));
    }
    for (const auto& param : changes.added) out.added.push_back({param.name, param.value});
    return out;
}

error::AppResult<model::ParamChanges> changes_in(const ExportedChanges& changes,
                                                 const std::vector<model::SharedParam>& shared) {
    model::ParamChanges out;
    // The range test guards the index, since positions come straight from the import text: with
    // two shared entries, 1 gives the second one's id and 2 is dropped. A repeated position gives
    // its id twice.
    for (auto position : changes.disabled)
        if (position < shared.size()) out.disabled.push_back(shared[position].id);
    auto added = bounded_params(changes.added);
    if (!added) return error::fail(added.error());
    for (auto& param : *added) out.added.push_back(model::Param::make(std::move(param.name), std::move(param.value)));
    return out;
}

std::string web_address(std::string_view address) {
    if (address.empty()) return {};
    // The scheme is taken from the parsed URL, but the result is the address as it was given, not
    // a rebuilt form.
    auto parsed = url::parse(address);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return {};
    return std::string(address);
}

}  // namespace transfer

using error::AppError;

error::AppResult<std::string> Store::export_project(std::string_view project_id) const {
    auto found = project(project_id);
    if (!found) return error::fail(found.error());
    const model::Project& source = *found;
    transfer::Export out;
    out.quorvelle = std::string(transfer::export_kind);
    out.version = transfer::export_version;
    auto& project = out.project;
    project.name = source.name;
    project.provider = source.provider;
    project.discovery_url = source.discovery_url;
    project.config = source.config;
    project.discovered = source.discovered;
    project.settings = transfer::settings_out(source.settings);
    // Overrides are converted against the project's own settings, because the disabled ids refer
    // to the lists there and become positions in the lists written just above.
    for (const auto& setup : source.setups)
        project.setups.push_back({setup.name, setup.workflow, setup.ignore_validation,
                                  transfer::overrides_out(setup.overrides, source.settings)});
    return json::to_pretty(out);
}

error::AppResult<model::Project> Store::import_project(std::string_view text) {
    if (auto sized = transfer::within_size(text.size(), "export text"); !sized) return error::fail(sized.error());
    auto read = json::read_text<transfer::Export>(text);
    if (!read) return error::fail(transfer::not_an_export());
    transfer::Export& file = *read;
    if (file.quorvelle != transfer::export_kind) return error::fail(transfer::not_an_export());
    // Exact match: with version 2 current, both 1 and 3 are refused, as is a missing version,
    // which reads as 0.
    if (file.version != transfer::export_version)
        return error::fail(AppError::invalid("this export is version " + std::to_string(file.version) + ": this " +
                                             std::string(transfer::product_name) + " reads version " +
                                             std::to_string(transfer::export_version)));
    transfer::ExportedProject& in = file.project;
    auto name = transfer::bounded(in.name);
    if (!name) return error::fail(name.error());
    if (name->empty()) return error::fail(AppError::invalid("a project needs a name"));
    if (in.setups.size() > transfer::max_setups)
        return error::fail(AppError::invalid("this export has " + std::to_string(in.setups.size()) +
                                             " setups: at most " + std::to_string(transfer::max_setups) + " are read"));
    std::string unique = projects::unique_name(*name, projects::project_names(projects_));

    // Both lists are moved out before in.settings is moved as a whole into reshaped, which takes
    // them as separate arguments. Their new ids must exist before any setup's changes are read.
    auto extra_authorize = transfer::shared_in(std::move(in.settings.extra_authorize));
    if (!extra_authorize) return error::fail(extra_authorize.error());
    auto extra_token = transfer::shared_in(std::move(in.settings.extra_token));
    if (!extra_token) return error::fail(extra_token.error());
    model::ClientSettings shared = model::reshaped<model::ClientSettings>(
        std::move(in.settings), std::move(extra_authorize).value(), std::move(extra_token).value());

    std::vector<model::Setup> setups;
    for (auto& entry : in.setups) {
        auto setup_name = transfer::bounded(entry.name);
        if (!setup_name) return error::fail(setup_name.error());
        model::Setup setup = new_setup_(*setup_name, entry.workflow, shared);
        // Compared with the setups accepted so far in this import, so names need to differ within
        // the project only.
        setup.name = projects::unique_name(setup.name, projects::setup_names(setups));
        setup.ignore_validation = entry.ignore_validation;
        const auto& o = entry.overrides;
        // Positions are resolved against the lists with new ids: a disabled 0 becomes the new id
        // of the first authorize parameter. The list order is that of the export, so the link
        // survives.
        auto authorize_changes = transfer::changes_in(o.extra_authorize, shared.extra_authorize);
        if (!authorize_changes) return error::fail(authorize_changes.error());
        auto token_changes = transfer::changes_in(o.extra_token, shared.extra_token);
        if (!token_changes) return error::fail(token_changes.error());
        // As a whole: the client authentication new_setup chose does not survive.
        setup.overrides = model::reshaped<model::ClientOverrides>(o, std::move(authorize_changes).value(),
                                                                  std::move(token_changes).value());
        setups.push_back(std::move(setup));
    }
    // A project imported with no setups still gets one, so `setups` is not empty below.
    if (setups.empty()) setups.push_back(new_setup_("", model::WorkflowId::AuthorizationCode, shared));

    model::Project project;
    project.id = model::new_id();
    project.name = std::move(unique);
    project.provider = in.provider;
    project.discovery_url = transfer::web_address(in.discovery_url);
    project.config = transfer::web_endpoints(in.config);
    project.discovered = transfer::web_discovered(in.discovered);
    // Moved only now, since new_setup_ and changes_in above read `shared`.
    project.settings = std::move(shared);
    project.setups = std::move(setups);
    project.created_at = model::now_ms();
    projects_.push_back(std::move(project));
    // `project` has been moved from, so the result is taken from the element in projects_.
    return saved_copy(projects_.back());
}

}  // namespace store
