/*
 * Turns a requested address into a table path, finds the stored file, unpacks it and names its
 * content type. Addresses must go through asset_path before find_stored, which compares whole
 * paths and would miss one with a query. The functions share no state, and each decompress call
 * has its own decoder.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace app {

// The result points into the table's own storage, so it is valid only as long as that is; of two
// equal paths the first wins.
const StoredFile* find_stored(std::span<const StoredFile> table, std::string_view path) {
    for (const auto& file : table)
        if (file.path == path) return &file;
    return nullptr;
}

std::optional<std::string> decompress(std::string_view compressed) {
    // The smart pointer destroys the decoder on each of the return paths below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string out;
    std::array<uint8_t, 16384> chunk;
    auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    size_t available_in = compressed.size();
    for (;;) {
        uint8_t* next_out = chunk.data();
        size_t available_out = chunk.size();
        auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appends before looking at the result, since the call that reports success can also
        // deliver bytes. A 20,000-byte file arrives as 16,384 bytes and then 3,616.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;  // bytes after the stream
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or the stream stops short
    }
}

std::string asset_path(std::string_view request_path) {
    // Cuts at whichever mark comes first: "/app.js?v=1#top" gives "/app.js", and "?v=1" leaves
    // nothing and so gives the entry page.
    auto end = request_path.find_first_of("?#");
    if (end != std::string_view::npos) request_path = request_path.substr(0, end);
    if (request_path.empty() || request_path == "/") return "/index.html";
    if (request_path.front() != '/') return "/" + std::string(request_path);
    return std::string(request_path);
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // Matching is case-sensitive, and a path that is nothing but an extension gets the fallback
    // type.
    for (const auto& [extension, type] : types)
        if (path.size() > extension.size() && path.ends_with(extension)) return type;
    return "application/octet-stream";
}

}  // namespace app
