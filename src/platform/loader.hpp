#pragma once
// Loads the engine backend, and shows an error dialog without it.

#include <memory>

#include "base/result.hpp"
#include "platform/backend_interface.hpp"
#include "platform/error_dialog.hpp"

namespace zunelo::platform {

// Loads the engine backend module. Fails when the engine (or the module) cannot be loaded;
// the error says why: the module missing from every folder looked in, or the dynamic loader's
// own reason (the engine's library missing, for one).
Result<std::unique_ptr<Backend>> load_backend();

// Shows an error dialog (without the engine itself), modal, until dismissed. Returns false when
// not even the dialog could be shown.
bool show_error_dialog(const ErrorDialog& dialog);

}  // namespace zunelo::platform
