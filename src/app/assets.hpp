#pragma once
// The stored front-end: a read-only table from path to Brotli-compressed
// content, made when the program is built, decompressed when served.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

struct StoredFile {
    std::string_view path;        // "/index.html"
    std::string_view compressed;  // Brotli (RFC 7932)
};

// The table built into the program.
std::span<const StoredFile> stored_files();

const StoredFile* find_stored(std::span<const StoredFile> table, std::string_view path);

// The original bytes, or nothing when `compressed` is not a whole Brotli stream.
std::optional<std::string> decompress(std::string_view compressed);

// The table path that a request for `request_path` of the page's scheme
// names: the root is the entry page; a query or fragment is not part of it.
std::string asset_path(std::string_view request_path);

// The content type to serve a stored file with, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace app
