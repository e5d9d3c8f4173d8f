#pragma once
// Title-bar button layouts as GTK and the desktop write them: "menu:minimize,maximize,close",
// the buttons left of the colon and right of it, in order.

#include <string>
#include <string_view>

namespace zunelo {

// `layout` without every `button` on either side; the rest, the colon and the order stay.
std::string without_button(std::string_view layout, std::string_view button);

}  // namespace zunelo
