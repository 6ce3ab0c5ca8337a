/*
 * Copies each block a watching thread frees, so its last contents can be searched later. The
 * delete forms here all end in the plain one, which calls keep before releasing the block. Call
 * watch, free things, call stop, then query; copies last until the next watch.
 */
#include "freed_blocks.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Copy {
    unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Fixed storage: copying must not allocate through operator new itself.
constexpr std::size_t capacity = 1 << 16;
Copy kept[capacity];
std::size_t count = 0;
bool missed = false;
thread_local bool watching = false;

void keep(void* block) {
    if (!watching || !block) return;
    // The usable size can exceed the size asked for, so slack behind an object is copied and
    // searched too.
    std::size_t size = malloc_usable_size(block);
    auto* copy = count < capacity ? static_cast<unsigned char*>(std::malloc(size)) : nullptr;
    if (!copy) {
        missed = true;
        return;
    }
    std::memcpy(copy, block, size);
    kept[count++] = {copy, size};
}

void forget() {
    for (std::size_t i = 0; i < count; ++i) std::free(kept[i].data);
    count = 0;
    missed = false;
}

}  // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
    keep(block);
    std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

namespace freed_blocks {

void watch() {
    forget();
    watching = true;
}

bool stop() {
    watching = false;
    return !missed;
}

std::size_t holding(std::string_view bytes) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Counts blocks, not occurrences: a copy holding the bytes twice adds 1. Empty bytes are
        // skipped because memmem would find them in every copy.
        if (!bytes.empty() && memmem(kept[i].data, kept[i].size, bytes.data(), bytes.size())) ++found;
    }
    return found;
}

std::size_t copies() { return count; }

}  // namespace freed_blocks
