// The real shell with a test configuration: the same start-up, services and engine as the
// product, but the window entry can be pointed at a loopback page (and relabelled), and extra
// test pages can be served at the app origin, from the command line. The product binary itself
// reads no command line.
//
//   zunelo-test-shell [--url URL] [--label LABEL] [--proxy URL] [--browser-args TEXT]
//                     [--app-dir DIR] [--title TEXT] [--stream-group on]
//                     [--endpoint-log FILE] [--page-script FILE] [--message-log FILE]
//                     [--early-page-script FILE] [--loop-probe FILE]
//                     [--profile-wait MS] [--call-path direct|fetch|message]
//                     [--sandbox on]
//   zunelo-test-shell --granted-commands json
//
// --app-dir serves the files of DIR at the app origin ahead of the built-in front-end, so that
// tests can run their own pages as local documents. --title replaces the window title, which
// "plugin:window|title" returns: a long one makes a large result.
//
// --granted-commands prints the full names of the commands the compiled capability table
// allows, as a JSON array on standard output, and exits without opening a window: tests sweep
// the table the program really uses instead of a copy of it.
//
// --endpoint-log appends the status and every header of each response of the call endpoint
// to FILE, one "status N" line and then "name: value" lines per response, so that tests can
// look at what the endpoint sends even where the page may not read it.
//
// --page-script adds the text of FILE to the scripts run at the start of every document, after
// the program's own, so that tests can look into documents they do not serve themselves (the
// page shown when a load fails).
//
// --early-page-script adds the text of FILE ahead of every script of every document, the
// message channel's included, so that tests can stand in for the engine's own functions
// (fetch, the message function) before the bridge takes them, as no page can: a test reads the
// invoke key there, or holds back what the transport sends.
//
// --loop-probe appends each stall of the loop thread over 20 ms to FILE, one "END GAP" line
// (milliseconds, END on the steady clock): how long the windows could not paint or take input.
//
// --message-log appends every message a page posts through the message channel to FILE, one
// JSON object {"url": the posting frame's URL as the engine reports it, "text": the message}
// per line: a way out for such a script where its page may not reach the test's server (an
// https document may not call http).
//
// --call-path chooses the way page calls first take, so that the same tests can run over each:
// "direct" (the default) as the product, the extension's channel; "fetch" refuses web processes
// a direct channel, so calls go to the call endpoint; "message" refuses the channel and also
// fails every request of the call endpoint as a network error (its responder let go unanswered,
// no answer before the body), so the transport moves to the message channel, as it does where
// a page's CSP forbids ipc:.
//
// --sandbox on runs the web processes in the engine's sandbox (bubblewrap), which the product
// leaves off, so that tests can show that the direct channel works inside it.
//
// --profile-wait sets how long a start waits for a profile that another process holds (the
// product waits 15 s), so that tests of a profile that stays in use end sooner.
//
// --stream-group registers a test-only service under the group "tray", whose commands the
// capability table grants to app-origin pages but which the product leaves unregistered. It
// streams sized messages over a page channel and answers with results of a requested size,
// so that tests can drive channels, parked payloads and byte results in the engine:
//   "plugin:tray|new" {sizes: [n...], channel?, result: m}: sends one JSON array of n bytes
//       per size, [index, "xxx..."], then ends; answers with such an array of m bytes.
//   "plugin:tray|get_by_id" {size: k}: answers with k raw bytes 0, 1, 2, ... (mod 256).
//   "plugin:tray|set_title" {value}: answers with value, unchanged (the benchmarks' echo).
//   "plugin:tray|set_tooltip" {event, payload}: host code emits `event` with `payload` to
//       every listener, as the host's own events are emitted; answers null.
//   "plugin:tray|set_icon" any body: answers with what the command received, {bytes: [...]}
//       for raw bytes, {json: value} for JSON.

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "app/commands/notification_group.hpp"
#include "app/startup.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/app_origin/asset_path.hpp"
#include "bridge/app_origin/mime_sniff.hpp"
#include "bridge/call/args.hpp"
#include "bridge/events/event_bus.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/channel.hpp"
#include "platform/backend_interface.hpp"
#include "platform/scheme.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Serves DIR's files at the app origin, falling back to the built-in front-end.
void serve_test_pages(zunelo::app::App& app, const std::string& dir) {
  auto schemes = app.hooks().schemes;
  app.hooks().schemes = [schemes, dir](const zunelo::app::WindowEntry& entry) {
    auto list = schemes(entry);
    for (auto& scheme : list) {
      if (scheme.name != zunelo::bridge::names::kAppProtocol) continue;
      scheme.handler = [dir, builtin = scheme.handler](zunelo::platform::SchemeRequest request,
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

void append_response(const std::string& file, const zunelo::platform::SchemeResponse& response) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << "status " << response.status << "\n";
  for (const auto& [header, value] : response.headers) out << header << ": " << value << "\n";
}

// Leaves web processes without a direct channel and, for "message", fails every request of the
// call endpoint as the engine fails one it may not make.
void choose_call_path(zunelo::app::App& app, std::string_view path) {
  if (path == "direct") return;
  app.hooks().direct_channel = nullptr;
  if (path != "message") return;
  auto schemes = app.hooks().schemes;
  app.hooks().schemes = [schemes](const zunelo::app::WindowEntry& entry) {
    auto list = schemes(entry);
    for (auto& scheme : list) {
      if (scheme.name != zunelo::bridge::names::kIpcScheme) continue;
      scheme.handler = [](const zunelo::platform::SchemeRequest&,
                          const zunelo::platform::SchemeResponder&) {};
      scheme.screen = {};
    }
    return list;
  };
}

// Records the responses of the call endpoint in `file`, those given before a body was read
// too.
void log_endpoint(zunelo::app::App& app, const std::string& file) {
  auto schemes = app.hooks().schemes;
  app.hooks().schemes = [schemes, file](const zunelo::app::WindowEntry& entry) {
    auto list = schemes(entry);
    for (auto& scheme : list) {
      if (scheme.name != zunelo::bridge::names::kIpcScheme) continue;
      scheme.handler = [file, endpoint = scheme.handler](
                           zunelo::platform::SchemeRequest request,
                           zunelo::platform::SchemeResponder respond) {
        endpoint(std::move(request),
                 [file, respond = std::move(respond)](zunelo::platform::SchemeResponse response) {
                   append_response(file, response);
                   respond(std::move(response));
                 });
      };
      scheme.screen = [file, screen = scheme.screen](const zunelo::platform::SchemeRequest& head) {
        auto response = screen(head);
        if (response) append_response(file, *response);
        return response;
      };
    }
    return list;
  };
}

// Appends each page message to `file` as a JSON line, then hands it on.
void log_messages(zunelo::app::App& app, const std::string& file) {
  auto message = app.hooks().message;
  app.hooks().message = [message, file](const std::string& label, std::string frame_url,
                                        std::string text, std::function<void(std::string)> reply) {
    {
      boost::json::object line{{"url", frame_url}, {"text", text}};
      std::ofstream out(file, std::ios::app | std::ios::binary);
      out << boost::json::serialize(line) << "\n";
    }
    if (message) message(label, std::move(frame_url), std::move(text), std::move(reply));
  };
}

// Appends every stall of the loop thread longer than 20 ms to `file`, as "END GAP" (end on the
// steady clock and length, in milliseconds): a timer due every 5 ms that came that late.
void probe_loop(zunelo::app::App& app, std::string file) {
  using Clock = std::chrono::steady_clock;
  struct Probe {
    zunelo::platform::Backend* backend;
    std::string file;
    Clock::time_point last;
    void tick(const std::shared_ptr<Probe>& self) {
      const auto now = Clock::now();
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      if (gap.count() > 20) {
        const auto end =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
        std::ofstream(file, std::ios::app) << end.count() << " " << gap.count() << "\n";
      }
      last = now;
      backend->post_after(std::chrono::milliseconds(5), [self] { self->tick(self); });
    }
  };
  if (!app.backend()) return;
  auto probe = std::make_shared<Probe>(Probe{app.backend(), std::move(file), Clock::now()});
  app.backend()->post_after(std::chrono::milliseconds(5), [probe] {
    probe->last = Clock::now();
    probe->tick(probe);
  });
}

// Runs `script` in every document, after the program's own page scripts.
void add_page_script(zunelo::app::App& app, const std::string& script) {
  auto scripts = app.hooks().page_scripts;
  app.hooks().page_scripts = [scripts, script](const zunelo::app::WindowEntry& entry) {
    auto list = scripts ? scripts(entry) : std::vector<std::string>{};
    list.push_back(script);
    return list;
  };
}

// [index, "xxx..."] of exactly `size` bytes (at least the bare frame), built in place: the
// benchmarks ask for 10 MB results, and temporaries would be timed as the bridge's.
std::string sized_message(std::size_t index, std::size_t size) {
  const std::string number = std::to_string(index);
  const std::size_t frame = number.size() + 5;  // [N,""]
  std::string message;
  message.reserve(std::max(size, frame));
  message += '[';
  message += number;
  message += ",\"";
  message.append(size > frame ? size - frame : 0, 'x');
  message += "\"]";
  return message;
}

std::size_t size_arg(const boost::json::value* value) {
  return value && value->is_int64() && value->get_int64() > 0
             ? static_cast<std::size_t>(value->get_int64())
             : 0;
}

// "set_tooltip": emits the call's event with its payload to every listener, as host code does.
void emit_from_host(zunelo::app::App& app, const zunelo::bridge::Invoke& invoke) {
  namespace bridge = zunelo::bridge;
  auto event = bridge::required_arg(invoke, "event");
  auto payload = bridge::optional_arg(invoke, "payload");
  const auto& bus = app.event_bus();
  if (!event || !payload || !(*event)->is_string() || !bus)
    return invoke.respond(bridge::InvokeResponse::error("bad args"));
  auto emitted = bridge::emit(*bus, (*event)->get_string(),
                              *payload ? **payload : boost::json::value(nullptr));
  invoke.respond(emitted ? bridge::InvokeResponse::json("null")
                         : bridge::InvokeResponse::error(emitted.error().message));
}

zunelo::app::Service stream_service() {
  namespace bridge = zunelo::bridge;
  zunelo::app::Service service;
  service.name = "tray";
  // Its commands touch nothing shared but the event bus, which set_tooltip reaches on the loop.
  service.any_thread = true;
  service.handles = [](std::string_view command) {
    return command == "new" || command == "get_by_id" || command == "set_title" ||
           command == "set_tooltip" || command == "set_icon";
  };
  auto app = std::make_shared<zunelo::app::App*>(nullptr);
  service.setup = [app](zunelo::app::App& running,
                        const boost::json::value&) -> zunelo::Result<void> {
    *app = &running;
    return {};
  };
  service.handle = [app](bridge::Invoke invoke) {
    if (invoke.command == "set_tooltip") {
      // Emitted on the loop thread, as the host's own events are.
      return (*app)->post([app, invoke = std::move(invoke)] { emit_from_host(**app, invoke); });
    }
    if (invoke.command == "set_icon") {
      boost::json::object received;
      if (const auto* raw = std::get_if<bridge::Bytes>(&invoke.body)) {
        boost::json::array bytes;
        for (char c : raw->data) bytes.push_back(static_cast<unsigned char>(c));
        received["bytes"] = std::move(bytes);
      } else {
        received["json"] = std::get<boost::json::value>(invoke.body);
      }
      return invoke.respond(bridge::InvokeResponse::json(boost::json::serialize(received)));
    }
    if (invoke.command == "set_title") {
      auto value = bridge::optional_arg(invoke, "value");
      if (!value) return invoke.respond(bridge::InvokeResponse::error(value.error().message));
      return invoke.respond(
          bridge::InvokeResponse::json(*value ? boost::json::serialize(**value) : "null"));
    }
    if (invoke.command == "get_by_id") {
      auto size = bridge::required_arg(invoke, "size");
      if (!size) return invoke.respond(bridge::InvokeResponse::error(size.error().message));
      std::string bytes(size_arg(*size), '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
      return invoke.respond(bridge::InvokeResponse::bytes(std::move(bytes)));
    }
    auto sizes = bridge::optional_arg(invoke, "sizes");
    auto result = bridge::optional_arg(invoke, "result");
    if (!sizes || !result) return invoke.respond(bridge::InvokeResponse::error("bad args"));
    if (*sizes && (*sizes)->is_array()) {
      auto channel = bridge::channel_arg(invoke, "channel");
      if (!channel) return invoke.respond(bridge::InvokeResponse::error(channel.error().message));
      const auto& list = (*sizes)->get_array();
      for (std::size_t i = 0; i < list.size(); ++i) {
        bridge::channel_send(*channel,
                             bridge::ChannelPayload::json(sized_message(i, size_arg(&list[i]))));
      }
      bridge::channel_end(*channel);
    }
    invoke.respond(bridge::InvokeResponse::json(sized_message(0, size_arg(*result))));
  };
  return service;
}

int print_granted_commands() {
  auto table = zunelo::bridge::app_capability_table();
  if (!table) {
    std::fprintf(stderr, "%s\n", table.error().message.c_str());
    return 1;
  }
  boost::json::array names;
  for (const auto& [name, entries] : table->allowed) names.emplace_back(name);
  std::printf("%s\n", boost::json::serialize(names).c_str());
  return 0;
}

}  // namespace

// Only Boost.JSON's limits (an array longer than it can hold) throw out of here, and a test
// program may end on them. NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  using zunelo::app::WindowUrl;
  if (argc == 3 && std::string_view(argv[1]) == "--granted-commands") {
    return print_granted_commands();
  }
  zunelo::app::Builder builder;
  builder.services.add(zunelo::app::notification_group());
  std::string_view call_path = "direct";
  bool sandbox = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--stream-group") builder.services.add(stream_service());
    if (std::string_view(argv[i]) == "--profile-wait") {
      const std::string_view text = argv[i + 1];
      long milliseconds = 0;
      const auto [end, error] =
          std::from_chars(text.data(), text.data() + text.size(), milliseconds);
      if (error != std::errc() || end != text.data() + text.size()) {
        std::fprintf(stderr, "--profile-wait takes milliseconds, not \"%s\"\n", argv[i + 1]);
        return 2;
      }
      builder.profile_wait = std::chrono::milliseconds(milliseconds);
    }
    if (std::string_view(argv[i]) == "--call-path") {
      const std::string_view path = argv[i + 1];
      if (path != "direct" && path != "fetch" && path != "message") {
        std::fprintf(stderr, "--call-path takes direct, fetch or message, not \"%s\"\n",
                     argv[i + 1]);
        return 2;
      }
      call_path = path;
    }
    if (std::string_view(argv[i]) == "--sandbox") {
      if (std::string_view(argv[i + 1]) != "on") {
        std::fprintf(stderr, "--sandbox takes on, not \"%s\"\n", argv[i + 1]);
        return 2;
      }
      sandbox = true;
    }
  }
  std::string app_dir;
  std::string endpoint_log;
  std::string page_script;
  std::string early_page_script;
  std::string message_log;
  std::string loop_probe;
  builder.adjust = [argc, argv, &app_dir, &endpoint_log, &page_script, &early_page_script,
                    &message_log, &loop_probe](zunelo::app::Context& context) {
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
      } else if (flag == "--title") {
        entry.title = value;
      } else if (flag == "--endpoint-log") {
        endpoint_log = value;
      } else if (flag == "--page-script") {
        page_script = read_file(value);
      } else if (flag == "--early-page-script") {
        early_page_script = read_file(value);
      } else if (flag == "--loop-probe") {
        loop_probe = value;
      } else if (flag == "--message-log") {
        message_log = value;
      }
    }
  };
  builder.customize = [&app_dir, &endpoint_log, &page_script, &early_page_script, &message_log,
                       &loop_probe, call_path, sandbox](zunelo::app::App& app) {
    app.set_sandboxed(sandbox);
    if (!loop_probe.empty()) probe_loop(app, loop_probe);
    if (!app_dir.empty()) serve_test_pages(app, app_dir);
    if (!early_page_script.empty()) app.hooks().first_scripts.push_back(early_page_script);
    if (!endpoint_log.empty()) log_endpoint(app, endpoint_log);
    if (!page_script.empty()) add_page_script(app, page_script);
    if (!message_log.empty()) log_messages(app, message_log);
    choose_call_path(app, call_path);
  };
  const int code = zunelo::app::run(builder);
  std::fflush(nullptr);
  std::_Exit(code);
}
