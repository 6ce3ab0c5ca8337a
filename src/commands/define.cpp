/*
 * Turns an escaped exception into an AppError and overwrites the texts in a call's arguments.
 */
#include "commands/define.hpp"

#include "crypto/secret.hpp"

namespace commands {

error::AppError internal_fault(std::string_view name, std::exception_ptr fault) {
    std::string what = "an unknown fault";
    try {
        // Rethrowing a null exception_ptr is undefined, so a null one keeps the default text.
        if (fault) std::rethrow_exception(fault);
    } catch (const std::exception& caught) {
        what = caught.what();
    } catch (...) {}
    return error::AppError::failed(std::string(name) + " stopped on an internal fault: " + what);
}

void wipe_texts(nlohmann::json& args) noexcept {
    if (args.is_string()) {
        crypto::wipe(args.get_ref<std::string&>());
    } else if (args.is_object() || args.is_array()) {
        // Recurses into values at any depth; an object's keys are left as they are.
        for (auto& item : args) wipe_texts(item);
    }
}

}  // namespace commands
