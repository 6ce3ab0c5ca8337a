#pragma once
// Reading the file that the user picked to import a project from. Whatever
// the dialog answered, this never waits for a writer and never holds more
// than the limit plus one byte: only a regular file is read, and an export is
// small.

#include <cstdint>
#include <filesystem>
#include <string>

#include "error/app_error.hpp"
#include "error/result.hpp"

namespace commands {

inline constexpr std::uint64_t import_limit = 1048576;

// The file's text. "failed" with the system's text when its metadata cannot be
// read; "invalid_input" for a directory ("Is a directory (os error 21)"),
// anything else that is not a regular file, a file over the limit ("this file
// is {} bytes: an export is at most {}", not read), a read error or bytes that
// are not UTF-8. Blocks: run it on the pool for blocking work.
error::AppResult<std::string> read_import_file(const std::filesystem::path& path);

// The refusal of a FIFO, a device or a socket.
const std::string& not_a_regular_file_text();

}  // namespace commands
