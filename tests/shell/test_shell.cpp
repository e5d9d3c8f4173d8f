// The real shell with a test configuration: the same start-up, services and engine as the
// product, but the window entry can be pointed at a loopback page (and relabelled) from the
// command line. The product binary itself reads no command line.
//
//   zunelo-test-shell [--url URL] [--label LABEL] [--proxy URL] [--browser-args TEXT]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/startup.hpp"
#include "notification/service.hpp"

int main(int argc, char** argv) {
  using zunelo::app::WindowUrl;
  zunelo::app::Builder builder;
  builder.services.add(zunelo::notification::notification_service());
  builder.adjust = [argc, argv](zunelo::app::Context& context) {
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
      }
    }
  };
  const int code = zunelo::app::run(builder);
  std::fflush(nullptr);
  std::_Exit(code);
}
