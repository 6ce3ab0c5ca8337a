#pragma once
// What a reader made of an input, as one text: the compact form of the value
// it read, or its error in full. A table of inputs and outcomes then checks
// the reader and the writer together.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/codec.hpp"

namespace outcome {

struct Case {
    std::string_view input;
    std::string_view expected;
};

// Read from text, as from a file: errors carry their position.
template <class T> std::string from_text(std::string_view text) {
    auto read = json::read_text<T>(text);
    return read ? json::to_compact(*read) : read.error().text();
}

// Read from a parsed value, as a command argument is: errors carry none.
template <class T> std::string from_value(std::string_view text) {
    auto read = json::read_value<T>(nlohmann::json::parse(text));
    return read ? json::to_compact(*read) : read.error().text();
}

template <class T> void expect_text_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(from_text<T>(c.input), c.expected) << "input: " << c.input;
}

template <class T> void expect_value_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(from_value<T>(c.input), c.expected) << "input: " << c.input;
}

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUORVELLE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace outcome
