// Finds and opens the engine backend module at run time. The executable itself links no GTK
// or WebKit library, so a machine without the engine gets the engine-missing dialog (or at
// least a report) instead of a dynamic-linker error before main().

#include "platform/loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process_info.hpp"
#include "platform/module_entry.hpp"

#ifndef ZUNELO_INSTALL_MODULE_DIR
#define ZUNELO_INSTALL_MODULE_DIR "/usr/lib/zunelo"
#endif

namespace zunelo::platform {
namespace {

namespace fs = std::filesystem;

// Next to the executable first (build tree), then the module folder at its place relative to
// the executable's folder (an install tree under any prefix), then the installed module folder.
std::vector<fs::path> module_dirs() {
  std::vector<fs::path> dirs;
  if (const auto& path = executable_path()) {
    const fs::path exe(*path);
    dirs.push_back(exe.parent_path());
#ifdef ZUNELO_RELATIVE_MODULE_DIR
    dirs.push_back((exe.parent_path() / ZUNELO_RELATIVE_MODULE_DIR).lexically_normal());
#endif
  }
  dirs.emplace_back(ZUNELO_INSTALL_MODULE_DIR);
  return dirs;
}

struct Opened {
  void* handle = nullptr;
  fs::path dir;
  std::string error;
};

Opened open_module(const char* file_name) {
  Opened result;
  const auto dirs = module_dirs();
  for (const auto& dir : dirs) {
    auto path = dir / file_name;
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    // Modules stay loaded for the life of the process: the backend's threads and GLib types
    // must never be unmapped.
    result.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (result.handle) {
      result.dir = dir;
      return result;
    }
    const char* why = dlerror();
    result.error = why ? why : "cannot load " + path.string();
    return result;
  }
  // A program installed without its modules reads differently from a missing engine.
  result.error = std::string(file_name) + " not found in";
  for (std::size_t i = 0; i < dirs.size(); ++i) result.error += (i ? ", " : " ") + dirs[i].string();
  return result;
}

}  // namespace

Result<std::unique_ptr<Backend>> load_backend() {
  auto module = open_module("libzunelo-gtk.so");
  if (!module.handle) return fail(module.error);
  using Create = decltype(&zunelo_backend_create);
  auto create = reinterpret_cast<Create>(dlsym(module.handle, "zunelo_backend_create"));
  if (!create) return fail("the engine backend has no entry point");
  Backend* backend = create(module.dir.c_str());
  if (!backend) return fail("the engine backend could not start");
  return std::unique_ptr<Backend>(backend);
}

bool show_error_dialog(const ErrorDialog& dialog) {
  auto module = open_module("libzunelo-gtk-dialog.so");
  if (!module.handle) return false;
  using Show = decltype(&zunelo_show_error_dialog);
  auto show = reinterpret_cast<Show>(dlsym(module.handle, "zunelo_show_error_dialog"));
  return show && show(&dialog) == 0;
}

}  // namespace zunelo::platform
