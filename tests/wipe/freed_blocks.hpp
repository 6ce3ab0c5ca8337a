#pragma once

// What the program leaves behind in memory it gives back: this test binary
// replaces the global operator new and delete, and while a thread watches,
// every block it frees through operator delete is copied before it goes.
// A secret found in a copy was freed without being wiped first.
//
// Only blocks of C++ code are seen: OpenSSL and libcurl allocate with
// malloc, and their buffers are theirs to wipe.

#include <cstddef>
#include <string_view>

namespace freed_blocks {

// Starts copying the blocks this thread frees; forgets earlier copies.
void watch();
// Stops copying. False when blocks were missed (too many, or no memory).
bool stop();
// How many of the copies hold these bytes.
std::size_t holding(std::string_view bytes);
std::size_t copies();

}  // namespace freed_blocks
