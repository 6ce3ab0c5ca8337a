#pragma once
// The window icon: 32 x 32 RGBA pixels, rows top to bottom, compiled into
// the program from icons/32x32.rgba.

#include <gtk/gtk.h>

#include <cstdint>
#include <span>

namespace app {

inline constexpr int window_icon_size = 32;

// The 4096 bytes of the generated table.
std::span<const std::uint8_t> window_icon_pixels();

void set_window_icon(GtkWindow* window);

}  // namespace app
