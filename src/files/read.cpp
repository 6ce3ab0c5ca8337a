/*
 * Reads files whole through open_file and read_up_to, differing in what each reader refuses.
 * read_bytes has no limit, read_small_text cuts at its limit, and read_regular_file checks kind
 * and length twice, by path and then on the open descriptor, before it reads.
 */
#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "files/descriptor.hpp"
#include "text/utf8.hpp"

namespace files {

namespace {

// What the metadata alone refuses: a directory, anything else that is not a
// regular file, and a file over the limit.
std::optional<Refusal> refused_kind(const struct stat& meta, std::uint64_t limit) {
    if (S_ISDIR(meta.st_mode)) return Refusal{Refusal::Kind::Io, EISDIR, 0};
    if (!S_ISREG(meta.st_mode)) return Refusal{Refusal::Kind::NotRegular, 0, 0};
    auto length = static_cast<std::uint64_t>(meta.st_size);
    if (length > limit) return Refusal{Refusal::Kind::TooLarge, 0, length};
    return std::nullopt;
}

}  // namespace

error::Result<std::string, error::OsError> read_bytes(const std::filesystem::path& path) {
    Descriptor file = open_file(path.native(), O_RDONLY);
    if (!file.valid()) return error::fail(error::OsError{errno});
    struct stat info {};
    std::size_t expected = 0;
    // The length is only a hint for the buffer: files under /proc report 0 and still have
    // contents, so a failed fstat does not matter either.
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0) expected = static_cast<std::size_t>(info.st_size);
    return read_up_to(file.get(), std::numeric_limits<std::size_t>::max(), expected);
}

error::Result<std::string, Refusal> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    struct stat meta {};
    // stat follows links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &meta) != 0) return error::fail(Refusal{Refusal::Kind::Metadata, errno, 0});
    if (auto refused = refused_kind(meta, limit)) return error::fail(*refused);

    // Non-blocking all the same; the flag does not change how a regular file reads.
    Descriptor file = open_file(path.native(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.valid()) return error::fail(Refusal{Refusal::Kind::Io, errno, 0});
    if (::fstat(file.get(), &meta) != 0) return error::fail(Refusal{Refusal::Kind::Metadata, errno, 0});
    // `meta` now describes the file actually opened, whatever the path named before.
    if (auto refused = refused_kind(meta, limit)) return error::fail(*refused);

    // The extra byte tells a full file from one that grew: with a limit of 100, a result of 100
    // bytes is accepted and 101 is too large.
    auto bytes = read_up_to(file.get(), static_cast<std::size_t>(limit) + 1, static_cast<std::size_t>(meta.st_size));
    if (!bytes) return error::fail(Refusal{Refusal::Kind::Io, bytes.error().code, 0});
    if (bytes->size() > limit) {
        std::uint64_t length = bytes->size();
        // The reported length is never below what was read, even when the file has shrunk again.
        if (::fstat(file.get(), &meta) == 0 && static_cast<std::uint64_t>(meta.st_size) > length) length = meta.st_size;
        return error::fail(Refusal{Refusal::Kind::TooLarge, 0, length});
    }
    return std::move(bytes).value();
}

std::optional<std::string> read_small_text(const std::filesystem::path& path, std::size_t most) {
    Descriptor file = open_file(path.native(), O_RDONLY | O_NOFOLLOW);
    if (!file.valid()) return std::nullopt;
    auto text = read_up_to(file.get(), most);
    // A longer file is cut at `most`, not refused; a cut inside a multi-byte character leaves
    // invalid UTF-8 and so gives nothing.
    if (!text || !text::utf8::is_valid(*text)) return std::nullopt;
    return std::move(text).value();
}

}  // namespace files
