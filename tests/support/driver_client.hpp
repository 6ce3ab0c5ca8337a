#pragma once
// The headless driver quorvelle-cmd as a child process, called the way the
// page calls the program: one command a line, one answer a line.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "piped_process.hpp"

namespace testing_support {

class DriverClient {
public:
    using Json = nlohmann::json;

    // Starts `driver` on the data root `data_dir`; `environment` adds to or
    // replaces its variables (nullopt removes one). The dialogs answer
    // "cancelled" unless the environment says otherwise.
    DriverClient(const std::string& driver, const std::filesystem::path& data_dir,
                 std::map<std::string, std::optional<std::string>> environment = {});

    // Sends one command and waits for its answer: {"id", "ok"} or {"id", "err"}.
    // Throws when no answer comes or it belongs to another command.
    Json call(const std::string& command, Json args = Json::object());
    // The "ok" of `call`; throws with the answer when it is an "err".
    Json ok(const std::string& command, Json args = Json::object());

    // For overlapping commands: send now, collect the answers later.
    void send(const Json& id, const std::string& command, Json args = Json::object());
    // The next answer line as JSON; throws when none comes.
    Json next();

    // End of input, then the exit code once the driver is done.
    int finish();

    PipedProcess& process() { return process_; }

private:
    PipedProcess process_;
    long last_id_ = 0;
};

}  // namespace testing_support
