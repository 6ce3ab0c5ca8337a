/*
 * Wraps the compiled-in pixels in a pixbuf and makes it the window's icon.
 */
#include "app/window_icon.hpp"

namespace app {

void set_window_icon(GtkWindow* window) {
    auto pixels = window_icon_pixels();
    static_assert(window_icon_size * window_icon_size * 4 == 4096);
    if (pixels.size() != 4096) return;
    // The bytes are not copied, so the pixels must outlive the icon.
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size, window_icon_size,
                                                window_icon_size * 4);
    // The pixbuf holds its own reference to the bytes.
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

}  // namespace app
