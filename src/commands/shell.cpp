/*
 * Defines the version here, so shell.hpp need not mention QUORVELLE_VERSION.
 */
#include "commands/shell.hpp"

namespace commands {

std::string_view product_version() { return QUORVELLE_VERSION; }

}  // namespace commands
