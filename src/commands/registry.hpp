#pragma once
// The 37 commands that the page can call, by exact name.

#include <span>
#include <string_view>

#include "commands/define.hpp"

namespace commands {

// Every command, in the order of the command table.
std::span<const Command> all();

// The command of exactly this name (bytes compared, case-sensitive, nothing
// trimmed), or null.
const Command* find(std::string_view name);

}  // namespace commands
