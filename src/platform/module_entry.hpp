#pragma once
// Entry points the backend modules export, looked up by name when the loader opens them. Only
// the loader and the modules see this header.

#include "platform/backend_interface.hpp"
#include "platform/error_dialog.hpp"

extern "C" {
zunelo::platform::Backend* zunelo_backend_create(const char* module_dir);
int zunelo_show_error_dialog(const zunelo::platform::ErrorDialog* dialog);
}
