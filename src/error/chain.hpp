#pragma once
// A failure told as a chain: the message of what went wrong, wrapped in the
// contexts it happened in ("connecting to the browser"). The browser layer
// reports this way; its callers turn the chain into one line.

#include <string>
#include <utility>
#include <vector>

namespace error {

class Chain {
public:
    explicit Chain(std::string message) { messages_.push_back(std::move(message)); }

    // The same failure, seen from one level further out.
    Chain context(std::string outer) && {
        messages_.insert(messages_.begin(), std::move(outer));
        return std::move(*this);
    }

    // Outermost context first, the root cause last.
    const std::vector<std::string>& messages() const { return messages_; }
    const std::string& root() const { return messages_.back(); }

    // The messages joined by ": ", outermost first.
    std::string text() const;

    friend bool operator==(const Chain&, const Chain&) = default;

private:
    std::vector<std::string> messages_;
};

// A system error as people read it: "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace error
