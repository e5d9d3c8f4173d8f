/*
 * Supplies the fixed dialog text for a missing WebKitGTK, with the link held apart, so the text
 * before it must end in its own space.
 */
#include "app/engine_missing.hpp"

namespace zunelo::app {

platform::ErrorDialog engine_missing_dialog() {
  return {
      .title = "Error",
      .text_before_link =
          "Could not find the WebKitGTK Runtime.\n\nMake sure it is installed or download it from ",
      .link = "https://packages.debian.org/bookworm/libwebkit2gtk-4.1-0",
      .text_after_link =
          "\n\nYou may have it installed on another user account, but it is not "
          "available for this one.\n",
  };
}

}  // namespace zunelo::app
