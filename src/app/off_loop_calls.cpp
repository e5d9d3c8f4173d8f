#include "app/off_loop_calls.hpp"

#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/app.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::app {

// For each document, its calls posted to the loop thread that have not run yet.
struct OffLoopCalls::Waiting {
  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> counts;

  // True when the call must go to the loop: it does not run anywhere, or earlier calls of its
  // document wait there. Counted when it goes.
  bool to_loop(const std::string& document, bool any_thread) {
    std::lock_guard lock(mutex);
    auto found = counts.find(document);
    if (any_thread && found == counts.end()) return false;
    if (found == counts.end()) found = counts.emplace(document, 0).first;
    ++found->second;
    return true;
  }
  void ran(const std::string& document) {
    std::lock_guard lock(mutex);
    auto found = counts.find(document);
    if (found != counts.end() && --found->second == 0) counts.erase(found);
  }
};

OffLoopCalls::OffLoopCalls(App& app) : app_(app), waiting_(std::make_shared<Waiting>()) {}

bridge::CommandTarget OffLoopCalls::target(const Service& service) const {
  auto handle = [&app = app_, waiting = waiting_, handle = service.handle,
                 any_thread = service.any_thread](bridge::Invoke invoke) {
    std::string document = invoke.webview.webview_label + '\n' + invoke.webview.origin;
    if (!waiting->to_loop(document, any_thread)) return handle(std::move(invoke));
    app.post(
        [waiting, handle, document = std::move(document), invoke = std::move(invoke)]() mutable {
          // A handler's failure answers its call, as the dispatch does for a handler it calls.
          bridge::Responder respond = invoke.respond;
          try {
            handle(std::move(invoke));
          } catch (const std::exception& e) {
            respond(bridge::InvokeResponse::error(e.what()));
          } catch (...) {
            respond(bridge::InvokeResponse::error(bridge::refusal::handler_failed()));
          }
          waiting->ran(document);
        });
  };
  return bridge::CommandTarget{service.handles, std::move(handle)};
}

}  // namespace zunelo::app
