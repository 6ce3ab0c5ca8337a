/*
 * Checks how a request from the page reaches its bytes: the address is reduced to a table path,
 * the path gives the MIME type and the stored entry, and the entry's compressed bytes are turned
 * back into text. The path and type rules are plain string rules listed in tables. The last two
 * tests read the stored table built into the program, so they need an entry page in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/assets.hpp"

namespace {

// The query and fragment are cut, a missing leading slash is added, and an empty path becomes the
// entry page: "/?reload=1" is first "/" and then "/index.html".
TEST(AppAssetPath, NamesTheTableEntryOfARequest) {
    struct Case {
        const char* request;
        const char* path;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/?reload=1", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html?x=1#top", "/index.html"},
        {"/assets/index-3f2a.js#part", "/assets/index-3f2a.js"},
        {"assets/index-3f2a.css", "/assets/index-3f2a.css"},
        {"/app-icon.png", "/app-icon.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::asset_path(c.request), c.path) << c.request;
}

// The type comes from what follows a dot, so "/html" has no extension and gets the fallback type,
// as the unknown ".bin" does.
TEST(AppAssetMime, FollowsTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-3f2a.js", "text/javascript"},
        {"/assets/index-3f2a.css", "text/css"},
        {"/app-icon.png", "image/png"},
        {"/data.bin", "application/octet-stream"},
        {"/html", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::mime_type(c.path), c.type) << c.path;
}

TEST(AppStoredFiles, HoldTheEntryPageCompressed) {
    const app::StoredFile* entry = app::find_stored(app::stored_files(), "/index.html");
    ASSERT_NE(entry, nullptr);
    auto page = app::decompress(entry->compressed);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(*entry->compressed.data(), '<');  // stored compressed, not as text
    EXPECT_NE(page->find("<title>Quorvelle</title>"), std::string::npos);
    EXPECT_NE(page->find("id=\"app\""), std::string::npos);
    EXPECT_NE(page->find("lang=\"en\""), std::string::npos);
    EXPECT_EQ(app::find_stored(app::stored_files(), "/missing.html"), nullptr);
    // The lookup is exact and adds no slash, so a request has to pass through asset_path first.
    EXPECT_EQ(app::find_stored(app::stored_files(), "index.html"), nullptr);
}

TEST(AppDecompress, RefusesWhatIsNotOneWholeStream) {
    const app::StoredFile* entry = app::find_stored(app::stored_files(), "/index.html");
    ASSERT_NE(entry, nullptr);
    std::string whole(entry->compressed);
    // One byte short must fail as a whole; the part already decompressed is not handed out.
    EXPECT_FALSE(app::decompress(whole.substr(0, whole.size() - 1)).has_value());  // cut short
    EXPECT_FALSE(app::decompress(whole + "x").has_value());                        // bytes after the end
    EXPECT_FALSE(app::decompress("").has_value());
    EXPECT_FALSE(app::decompress(std::string(64, '\xff')).has_value());
}

}  // namespace
