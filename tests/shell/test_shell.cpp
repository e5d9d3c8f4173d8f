// The real shell with a test configuration: the same start-up, services and engine as the
// product, but the window entry can be pointed at a loopback page (and relabelled), and extra
// test pages can be served at the app origin, from the command line. The product binary itself
// reads no command line.
//
//   zunelo-test-shell [--url URL] [--label LABEL] [--proxy URL] [--browser-args TEXT]
//                     [--app-dir DIR]
//
// --app-dir serves the files of DIR at the app origin ahead of the built-in front-end, so that
// tests can run their own pages as local documents.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "bridge/asset_path.hpp"
#include "bridge/mime_sniff.hpp"
#include "bridge/names.hpp"
#include "notification/service.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Serves DIR's files at the app origin, falling back to the built-in front-end.
void serve_test_pages(zunelo::app::App& app, std::string dir) {
  auto schemes = app.hooks().schemes;
  app.hooks().schemes = [schemes, dir](const zunelo::app::WindowEntry& entry) {
    auto list = schemes(entry);
    for (auto& [name, handler] : list) {
      if (name != zunelo::bridge::names::kAppProtocol) continue;
      handler = [dir, builtin = handler](zunelo::platform::SchemeRequest request,
                                         zunelo::platform::SchemeResponder respond) {
        std::string path = request.url.substr(request.url.find("://localhost") + 12);
        path = path.substr(0, path.find_first_of("?#"));
        const std::string key = zunelo::bridge::asset_key(zunelo::bridge::working_path(path));
        const auto file = std::filesystem::path(dir) / key.substr(1);
        std::error_code ec;
        if (key.find("..") == std::string::npos && std::filesystem::is_regular_file(file, ec)) {
          zunelo::platform::SchemeResponse response;
          response.headers = {
              {"Content-Type", std::string(zunelo::bridge::mime_type_from_extension(key))}};
          response.body = read_file(file);
          respond(std::move(response));
          return;
        }
        builtin(std::move(request), std::move(respond));
      };
    }
    return list;
  };
}

}  // namespace

int main(int argc, char** argv) {
  using zunelo::app::WindowUrl;
  zunelo::app::Builder builder;
  builder.services.add(zunelo::notification::notification_service());
  std::string app_dir;
  builder.adjust = [argc, argv, &app_dir](zunelo::app::Context& context) {
    auto& entry = context.config.app.windows.front();
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string_view flag = argv[i];
      const std::string value = argv[i + 1];
      if (flag == "--url") {
        const bool absolute = value.find("://") != std::string::npos;
        entry.url = {absolute ? WindowUrl::Kind::External : WindowUrl::Kind::App, value};
      } else if (flag == "--label") {
        entry.label = value;
      } else if (flag == "--proxy") {
        entry.proxy_url = value;
      } else if (flag == "--browser-args") {
        entry.additional_browser_args = value;
      } else if (flag == "--app-dir") {
        app_dir = value;
      }
    }
  };
  builder.customize = [&app_dir](zunelo::app::App& app) {
    if (!app_dir.empty()) serve_test_pages(app, app_dir);
  };
  const int code = zunelo::app::run(builder);
  std::fflush(nullptr);
  std::_Exit(code);
}
