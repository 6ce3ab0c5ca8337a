#pragma once
// A failure told as a chain: the message of what went wrong, wrapped in the
// contexts it happened in ("connecting to the browser"). The browser layer
// and the HTTP client report this way; their callers turn the chain into one
// line.

#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace error {

class Chain {
public:
    explicit Chain(std::string message) { messages_.push_back(std::move(message)); }
    // Outermost first; at least one message.
    Chain(std::initializer_list<std::string> messages) : messages_(messages) { assert(!messages_.empty()); }

    // The same failure, seen from one level further out.
    Chain context(std::string outer) && {
        messages_.insert(messages_.begin(), std::move(outer));
        return std::move(*this);
    }

    // Outermost context first, the root cause last.
    const std::vector<std::string>& messages() const { return messages_; }
    const std::string& root() const { return messages_.back(); }

    // The messages joined by ": ", outermost first; `skip` outer contexts left out.
    std::string text(std::size_t skip = 0) const;

    friend bool operator==(const Chain&, const Chain&) = default;

private:
    std::vector<std::string> messages_;
};

}  // namespace error
