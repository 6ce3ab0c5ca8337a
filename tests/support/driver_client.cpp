/*
 * Speaks a line protocol with a child process: each command goes out as one JSON line, and answers
 * are read back in the order they arrive. `call` pairs a send with the very next line, so answers
 * to earlier `send` calls must be collected with `next` first, or it throws.
 */
#include "driver_client.hpp"

#include <stdexcept>

namespace testing_support {

namespace {

std::map<std::string, std::optional<std::string>> driver_environment(
    const std::filesystem::path& data_dir, std::map<std::string, std::optional<std::string>> environment) {
    // `emplace` leaves an existing key alone, so the caller's entries win over these three
    // defaults, even over `data_dir`.
    environment.emplace("QUORVELLE_DATA_DIR", data_dir.string());
    environment.emplace("QUORVELLE_CMD_OPEN_PATH", std::nullopt);
    environment.emplace("QUORVELLE_CMD_SAVE_PATH", std::nullopt);
    return environment;
}

}  // namespace

DriverClient::DriverClient(const std::string& driver, const std::filesystem::path& data_dir,
                           std::map<std::string, std::optional<std::string>> environment)
    : process_({driver}, driver_environment(data_dir, std::move(environment))) {}

void DriverClient::send(const Json& id, const std::string& command, Json args) {
    // `dump` without an indent escapes newlines inside strings, so the only raw one is the
    // terminator.
    process_.write(Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}}.dump() + "\n");
}

DriverClient::Json DriverClient::next() {
    auto line = process_.read_line(std::chrono::seconds(120));
    if (!line) throw std::runtime_error("the driver gave no answer; its standard error: " + process_.errors());
    return Json::parse(*line);
}

DriverClient::Json DriverClient::call(const std::string& command, Json args) {
    // Ids start at "call-1" and are not reused by this client.
    const Json id = "call-" + std::to_string(++last_id_);
    send(id, command, std::move(args));
    Json answer = next();
    if (answer["id"] != id)
        throw std::runtime_error(command + " (" + id.dump() + "): the answer of another command: " + answer.dump());
    return answer;
}

DriverClient::Json DriverClient::ok(const std::string& command, Json args) {
    Json answer = call(command, std::move(args));
    if (!answer.contains("ok")) throw std::runtime_error(command + " failed: " + answer.dump());
    return answer["ok"];
}

int DriverClient::finish() {
    process_.close_input();
    return process_.wait();
}

}  // namespace testing_support
