#pragma once
// A text that holds a secret (client secret, private key, credentials). Its
// storage is overwritten with zeros whenever the text is dropped: on
// destruction, on clear, on reassignment and when it grows into a larger
// buffer. It is move-only (copies are made with `clone`, on purpose) and has
// no stream output, so it cannot end up in a log by accident.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace crypto {

// Overwrites a text's characters with zeros and empties it.
void wipe(std::string& text);
// The same for bytes (a signature, a key's material).
void wipe(Bytes& bytes);
// Overwrites `size` bytes at `data` with zeros: a buffer owned by a C library.
void wipe(void* data, std::size_t size);

class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    // Takes the text over and wipes the source.
    static SecretString take(std::string&& text);

    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    ~SecretString();

    SecretString clone() const { return SecretString(view()); }

    void assign(std::string_view text);
    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // Wipes the text; the buffer stays for reuse.
    void clear();

    std::string_view view() const { return {data_.get() ? data_.get() : "", size_}; }
    // NUL-terminated, for C interfaces.
    const char* c_str() const { return data_.get() ? data_.get() : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Constant-time comparison of the contents (lengths may leak).
    bool equals(std::string_view text) const;

    // The whole buffer, wiped part included, so tests can see what is left.
    std::string_view storage_for_test() const { return {data_.get() ? data_.get() : "", capacity_ + 1}; }

    friend std::ostream& operator<<(std::ostream&, const SecretString&) = delete;

private:
    void reserve(std::size_t capacity);
    bool holds(std::string_view text) const;
    void release();

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // characters, not counting the terminating NUL
};

}  // namespace crypto
