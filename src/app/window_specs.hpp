#pragma once
// What the backend is asked for to make a configured window and its web view, filled from the
// window's entry: the parts that need no window yet and ask nothing of the engine.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/browser_args.hpp"
#include "app/centering.hpp"
#include "app/config.hpp"
#include "platform/geometry.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::app {

// The window as its entry describes it, without a position (placement() gives that). The
// window class is the entry's own, else the program's identifier, which names the desktop
// entry.
platform::WindowSpec window_spec(const WindowEntry& entry, std::string_view identifier,
                                 const Icon& icon);

// True when the window goes in the middle of the primary monitor: it asks to be centred and
// names no position of its own.
bool centred_on_monitor(const WindowEntry& entry);

// Centring the entry's window on `monitor` with the frame the window manager gave it (all
// zero while unknown; ignored for an undecorated window).
CenterRequest center_request(const WindowEntry& entry, const platform::Monitor& monitor,
                             platform::FrameExtents frame);

// Where the window opens: at the entry's own position; centred on `monitor` when it asks to
// be, without a frame, which is unknown until the window manager has framed the window; else
// (nullopt) where the window manager puts it.
std::optional<std::pair<double, double>> placement(const WindowEntry& entry,
                                                   const std::optional<platform::Monitor>& monitor);

// The web view's settings from its entry, the engine options of its browser arguments, its
// profile folder (empty: none) and the user's language. Scripts and schemes are left to the
// caller, who has them from the bridge.
platform::WebViewSpec webview_spec(const WindowEntry& entry, const EngineOptions& engine,
                                   std::string data_dir, std::string language);

}  // namespace zunelo::app
