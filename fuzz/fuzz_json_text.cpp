// Any bytes given to the JSON reader are either refused with a readable
// message or give a value whose compact and pretty forms are valid UTF-8
// and read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "model/endpoints.hpp"
#include "model/param.hpp"
#include "model/project.hpp"
#include "model/run.hpp"
#include "text/utf8.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

template <class T> void check_written(const T& value, json::Style style) {
    std::string written;
    json::append(written, value, style);
    require(text::utf8::is_valid(written));
    auto again = json::read_text<T>(written);
    require(again.ok());
    std::string rewritten;
    json::append(rewritten, *again, style);
    require(rewritten == written);
}

template <class T> void check(const error::Result<T, json::ReadError>& read) {
    if (!read) {
        require(text::utf8::is_valid(read.error().text()));
        return;
    }
    check_written(*read, json::Style::Compact);
    check_written(*read, json::Style::Pretty);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(json::parse(text));
    check(json::read_text<model::Endpoints>(text));
    check(json::read_text<model::Param>(text));
    check(json::read_text<std::vector<model::Param>>(text));
    // The two kinds of file the store reads back: a run and a list of projects.
    check(json::read_text<model::Run>(text));
    check(json::read_text<std::vector<model::Project>>(text));
    return 0;
}
