// The image group: RGBA images held in the resource table.

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::app {

using boost::json::value;

namespace {

// Shared tail of from_bytes and from_path: decodes, stores the pixels and answers with what the
// table's `add` returns. Without a backend there is no decoder, so the input is refused as an
// unsupported format; a decoder error reaches the page unchanged.
Result<value> add_decoded(App& app, ResourceTable& resources, std::string_view encoded) {
  if (!app.backend()) return fail("unsupported image format");
  auto image = app.backend()->decode_image(encoded);
  if (!image) return std::move(image).error();
  return value(resources.add({std::move(image->rgba), image->width, image->height}));
}

}  // namespace

// The handlers keep a reference to `app`, which must therefore outlive the service, and share
// ownership of the table. The backend is looked up at each decode, not when the group is built.
Service image_group(App& app, std::shared_ptr<ResourceTable> resources) {
  return command_group(
      "image",
      {
          {"new",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             // Arguments are read in a fixed order and the first bad one ends the call, so a page
             // that sends several mistakes hears of `rgba` before `width` and `height`.
             auto rgba = bytes_arg(invoke, "rgba");
             if (!rgba) return std::move(rgba).error();
             auto width = bridge::u32_arg(invoke, "width");
             if (!width) return std::move(width).error();
             auto height = bridge::u32_arg(invoke, "height");
             if (!height) return std::move(height).error();
             const std::uint32_t w = *width, h = *height;
             if (std::uint64_t(w) * h * 4 != rgba->size())
               return fail("invalid image: {} bytes for {} x {} RGBA", rgba->size(), w, h);
             return value(resources->add({std::move(*rgba), w, h}));
           }},
          // Encoded images are decoded by the platform's image loaders.
          {"from_bytes",
           [&app, resources](const bridge::Invoke& invoke) -> Result<value> {
             auto bytes = bytes_arg(invoke, "bytes");
             if (!bytes) return std::move(bytes).error();
             // The view borrows from `bytes`, which lives until this handler returns; decoding has
             // finished by then.
             return add_decoded(
                 app, *resources,
                 std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
           }},
          {"from_path",
           [&app, resources](const bridge::Invoke& invoke) -> Result<value> {
             auto path = string_arg(invoke, "path");
             if (!path) return std::move(path).error();
             std::ifstream file(*path, std::ios::binary);
             if (!file) return fail("failed to read image {}: {}", *path, std::strerror(errno));
             std::ostringstream content;
             // An empty file adds no characters, so the decoder is handed an empty view and
             // decides the answer.
             content << file.rdbuf();
             // The temporary string lasts until the full expression ends, which keeps the view
             // valid throughout the decode.
             return add_decoded(app, *resources, content.str());
           }},
          {"rgba",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             auto rid = rid_arg(invoke);
             if (!rid) return std::move(rid).error();
             auto image = resources->image(*rid);
             if (!image) return fail(bridge::refusal::invalid_resource(*rid));
             // Each byte becomes one JSON number, so a 2 x 3 image with four bytes per pixel
             // answers with 24 numbers.
             boost::json::array bytes(image->rgba.begin(), image->rgba.end());
             return value(std::move(bytes));
           }},
          {"size",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             auto rid = rid_arg(invoke);
             if (!rid) return std::move(rid).error();
             auto image = resources->image(*rid);
             if (!image) return fail(bridge::refusal::invalid_resource(*rid));
             // Dimensions come from the stored entry, so no pixels are copied into the answer.
             return value(boost::json::object{{"width", image->width}, {"height", image->height}});
           }},
      });
}

}  // namespace zunelo::app
