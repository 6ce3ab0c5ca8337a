#pragma once
// Reading files whole. Every read opens close-on-exec; none of them follows
// the caller into a wait for a writer or holds more than it was asked to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error/os_error.hpp"
#include "error/result.hpp"

namespace files {

// The whole file.
error::Result<std::string, error::OsError> read_bytes(const std::filesystem::path& path);

// Why read_regular_file gave no text.
struct Refusal {
    enum class Kind {
        Metadata,    // the metadata could not be read (`code`)
        Io,          // opening or reading failed (`code`); a directory is EISDIR
        NotRegular,  // a FIFO, a device, a socket
        TooLarge,    // `length` bytes, over the limit
    };
    Kind kind = Kind::Io;
    int code = 0;
    std::uint64_t length = 0;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The bytes of a regular file of at most `limit` bytes. The metadata decides
// before anything is opened, since opening a device can itself have effects
// and a FIFO's open waits for a writer; the file is opened non-blocking and
// checked again once open, for a path replaced in between, and never more
// than the limit plus one byte is held, so a file that grew after its length
// was checked is caught too. Blocks: run it on the pool for blocking work.
error::Result<std::string, Refusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// The text of a small file that another program writes (a link is not
// followed): at most `most` bytes, nothing while it is missing or unreadable
// or while its bytes are not (yet) UTF-8.
std::optional<std::string> read_small_text(const std::filesystem::path& path, std::size_t most);

}  // namespace files
