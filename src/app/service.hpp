#pragma once
// Registered services (command groups): name, optional page script, command handler and a
// one-time setup. The list keeps registration order, which is also the order of the
// services' page scripts.

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/call/invoke.hpp"

namespace zunelo::app {

class App;

struct Service {
  std::string name;
  std::string page_script;  // empty: none
  // Whether the service has a command of that name (checked before dispatch).
  std::function<bool(std::string_view command)> handles;
  // Runs a call; answers through invoke.respond, now or later, from any thread.
  std::function<void(bridge::Invoke invoke)> handle;
  // `handle` may run on any thread: what it touches is immutable or behind a lock, and it
  // posts to the loop thread itself what must run there. Otherwise a call that comes in off the
  // loop thread is posted to it.
  bool any_thread = false;
  // One-time setup with the service's settings entry (null when absent).
  std::function<Result<void>(App& app, const boost::json::value& settings)> setup;
};

// Ordered, lock-guarded list. Registering a name again removes the old entry and appends.
class ServiceList {
 public:
  void add(Service service);
  std::vector<std::string> names() const;
  // Shared, not copied: it is looked up for every call.
  std::shared_ptr<const Service> find(std::string_view name) const;
  // Page scripts of the services that have one, in list order (name, script).
  std::vector<std::pair<std::string, std::string>> page_scripts() const;
  // Runs every setup not yet run, in list order; stops at the first failure.
  Result<void> setup_all(App& app, const std::map<std::string, boost::json::value>& settings);
  // Runs the setup of one service now (stock groups are set up as they are registered).
  Result<void> setup_one(std::string_view name, App& app,
                         const std::map<std::string, boost::json::value>& settings);

 private:
  struct Entry {
    std::shared_ptr<const Service> service;
    bool set_up = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace zunelo::app
