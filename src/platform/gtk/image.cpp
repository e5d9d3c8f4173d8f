// Image decoding with gdk-pixbuf's loaders, for the image commands.

#include "platform/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {

// Feeds the whole buffer to the loader in one write, then copies the decoded pixels out row by
// row; failure comes back as an Error with the loader's message where it gave one.
Result<DecodedImage> GtkBackend::decode_image(std::string_view bytes) {
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GErrorPtr error;
  // Close marks the end of the data, so a truncated image may be reported only there.
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                              bytes.size(), out(error)) &&
      gdk_pixbuf_loader_close(loader.get(), out(error));
  // Borrowed from the loader, which must outlive its use.
  GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) {
    // A loader must be closed before its last reference goes; the null keeps the first error.
    if (!written) gdk_pixbuf_loader_close(loader.get(), nullptr);
    return Error{error ? error->message : "unsupported image format"};
  }
  // Normalise to RGBA with 8 bits per channel and tightly packed rows.
  const GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(pixbuf)
                                       ? GDK_PIXBUF(g_object_ref(pixbuf))
                                       : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Widened before multiplying: 40000 x 40000 x 4 overflows 32 bits.
  image.rgba.reserve(std::size_t(image.width) * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    // Rows may end in padding: with width 3 and stride 16, row 2 starts at byte 32 and gives 12
    // bytes.
    const guchar* start = pixels + std::size_t(row) * stride;
    image.rgba.insert(image.rgba.end(), start, start + std::size_t(image.width) * 4);
  }
  return image;
}

}  // namespace zunelo::platform::gtk
