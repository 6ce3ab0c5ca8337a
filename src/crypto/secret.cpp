/*
 * Wipes buffers and implements a text whose storage is zeroed before it is freed. OPENSSL_cleanse
 * does the overwriting because the compiler will not drop it as a dead store. Growth, reassignment
 * and destruction all go through it, over capacity_ + 1 bytes to include the terminating NUL.
 */
#include "crypto/secret.hpp"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

namespace crypto {

void wipe(std::string& text) {
    // Reach the whole buffer: a shorter text may have left bytes behind its end.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void wipe(Bytes& bytes) {
    bytes.resize(bytes.capacity());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

void wipe(void* data, std::size_t size) {
    if (size > 0) OPENSSL_cleanse(data, size);
}

SecretString::SecretString(std::string_view text) { assign(text); }

// The text is copied, not moved, so the source still owns its buffer and wipe can reach it.
SecretString SecretString::take(std::string&& text) {
    SecretString secret(text);
    wipe(text);
    return secret;
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    // The moved-from object has a null data_, so its size and capacity must be zero to match.
    other.size_ = 0;
    other.capacity_ = 0;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        // The old text must be wiped first: replacing data_ alone would free it with its contents
        // intact.
        release();
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

SecretString::~SecretString() { release(); }

void SecretString::release() {
    if (data_) OPENSSL_cleanse(data_.get(), capacity_ + 1);
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

void SecretString::reserve(std::size_t capacity) {
    if (capacity <= capacity_ && data_) return;
    // At least doubling keeps repeated push_back cheap: with capacity 8, a ninth character gives
    // 16.
    std::size_t grown = std::max(capacity, capacity_ * 2);
    auto fresh = std::make_unique<char[]>(grown + 1);  // zero-filled
    if (data_) {
        std::memcpy(fresh.get(), data_.get(), size_);
        OPENSSL_cleanse(data_.get(), capacity_ + 1);
    }
    data_ = std::move(fresh);
    capacity_ = grown;
}

// Tells whether the view starts inside this buffer, the end position included. assign and append
// need this because clearing or growing would destroy their own source.
bool SecretString::holds(std::string_view text) const {
    return data_ && text.data() >= data_.get() && text.data() <= data_.get() + capacity_;
}

void SecretString::assign(std::string_view text) {
    if (holds(text)) {
        // A part of this very text: keep it, wipe the rest.
        std::memmove(data_.get(), text.data(), text.size());
        OPENSSL_cleanse(data_.get() + text.size(), capacity_ + 1 - text.size());
        size_ = text.size();
        return;
    }
    clear();
    append(text);
}

void SecretString::append(std::string_view text) {
    if (text.empty()) return;
    // Kept as an offset, since reserve may free the buffer that text points into.
    std::size_t offset = holds(text) ? static_cast<std::size_t>(text.data() - data_.get()) : 0;
    bool own = holds(text);
    reserve(size_ + text.size());
    const char* source = own ? data_.get() + offset : text.data();
    std::memmove(data_.get() + size_, source, text.size());
    size_ += text.size();
    data_[size_] = '\0';
}

void SecretString::clear() {
    if (data_) OPENSSL_cleanse(data_.get(), capacity_ + 1);
    size_ = 0;
}

// The size test comes first, so the comparison never reads past the shorter text.
bool SecretString::equals(std::string_view text) const {
    return text.size() == size_ && CRYPTO_memcmp(data_.get() ? data_.get() : "", text.data(), size_) == 0;
}

}  // namespace crypto
