/*
 * Builds check results, moving the strings it receives by value into the result rather than
 * copying them again.
 */
#include "model/check.hpp"

namespace model {

Check Check::of(std::string name, bool passed, std::string detail) {
    return Check{std::move(name), passed ? CheckStatus::Pass : CheckStatus::Fail, std::move(detail)};
}

Check Check::warn(std::string name, std::string detail) {
    return Check{std::move(name), CheckStatus::Warn, std::move(detail)};
}

}  // namespace model
