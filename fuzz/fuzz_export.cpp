// The project import on any text: it is refused with a readable reason and
// changes nothing, or it adds one project whose name is bounded and whose
// addresses are web addresses only; that project's own export imports
// again to the same export, and both reach projects.json.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.hpp"
#include "store/transfer.hpp"
#include "support.hpp"
#include "temp_dir.hpp"
#include "url/url.hpp"
#include "workflows/setup.hpp"

namespace {

namespace fs = std::filesystem;
using fuzz::require;

// A data root removed when the run ends, in memory where there is room for
// one: each import that succeeds writes projects.json four times.
store::Store& the_store() {
    static const test_files::TempDir root = [] {
        if (fs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
        return test_files::TempDir();
    }();
    static store::Store store = store::Store::open(root.path(), workflows::new_setup).value();
    return store;
}

void require_web_address(const std::string& address) {
    if (address.empty()) return;
    auto parsed = url::parse(address);
    require(parsed && (parsed->scheme() == "http" || parsed->scheme() == "https"));
}

void require_bounded(const model::Project& project) {
    fuzz::require_message(project.name);
    require(project.name.size() <= 4 * store::transfer::max_name_chars + 8);
    require(!project.setups.empty() && project.setups.size() <= store::transfer::max_setups);
    require_web_address(project.discovery_url);
    const auto& e = project.config;
    for (const auto* address : {&e.issuer, &e.authorization_endpoint, &e.token_endpoint, &e.userinfo_endpoint,
                                &e.jwks_uri, &e.end_session_endpoint})
        require_web_address(*address);
    for (const auto& [name, address] : project.discovered) require_web_address(address);
}

// The export with its project's name left out: a second import renames.
nlohmann::json unnamed_export(store::Store& store, const std::string& id) {
    auto text = store.export_project(id);
    require(text.ok());
    auto value = json::parse(*text);
    require(value && value->is_object());
    (*value)["project"].erase("name");
    return *value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& store = the_store();
    const auto before = store.projects();
    auto imported = store.import_project(fuzz::text_of(data, size));
    if (!imported) {
        fuzz::require_message(imported.error().message);
        require(store.projects() == before);
        return 0;
    }
    require(store.projects().size() == before.size() + 1);
    require_bounded(*imported);

    auto exported = store.export_project(imported->id);
    require(exported.ok());
    auto again = store.import_project(*exported);
    require(again.ok());
    require(unnamed_export(store, again->id) == unnamed_export(store, imported->id));

    auto reopened = store::Store::open(store.root(), workflows::new_setup);
    require(reopened && reopened->projects() == store.projects());
    require(store.delete_project(again->id).ok() && store.delete_project(imported->id).ok());
    require(store.projects() == before);
    return 0;
}
