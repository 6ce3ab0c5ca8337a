#pragma once
// A parsed JSON value that keeps its objects' members in the order they came,
// repeats included: what a record reader holds back while it reads an object
// whose fields belong to nested records, and the form in which command
// arguments are read (there with keys sorted and unique, as parsed).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace json {

struct Content {
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Seq, Map };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
    std::string text;
    std::vector<Content> items;
    std::vector<std::pair<std::string, Content>> members;

    // Declared here and defaulted out of line: the type holds itself, and
    // some compilers want it complete before the members are generated.
    Content();
    ~Content();
    Content(const Content&);
    Content(Content&&) noexcept;
    Content& operator=(const Content&);
    Content& operator=(Content&&) noexcept;

    // The description of the value in "invalid type" texts: null, integer `5`, map, ...
    std::string describe() const;
};

Content content_of(const nlohmann::json& value);
// Repeated keys keep the later value.
nlohmann::json value_of(const Content& content);

}  // namespace json
