/*
 * Gives callers the program's version as the text of `QUORVELLE_VERSION`.
 */
#include "shell/shell.hpp"

namespace shell {

std::string_view product_version() { return QUORVELLE_VERSION; }

}  // namespace shell
