/*
 * Joins a chain's messages into one line; skipping them all gives an empty text.
 */
#include "error/chain.hpp"

namespace error {

std::string Chain::text(std::size_t skip) const {
    std::string out;
    for (std::size_t i = skip; i < messages_.size(); ++i) {
        if (!out.empty()) out += ": ";
        out += messages_[i];
    }
    return out;
}

}  // namespace error
