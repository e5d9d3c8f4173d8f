#include "app/service.hpp"

#include <algorithm>

namespace zunelo::app {

void ServiceList::add(Service service) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.service->name == service.name; });
  // The new entry starts with set_up false, so its setup can run even when the replaced entry's
  // already had.
  entries_.push_back({std::make_shared<const Service>(std::move(service)), false});
}

std::vector<std::string> ServiceList::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e.service->name);
  return names;
}

std::shared_ptr<const Service> ServiceList::find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.service->name == name) return e.service;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> ServiceList::page_scripts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const auto& e : entries_)
    if (!e.service->page_script.empty())
      scripts.emplace_back(e.service->name, e.service->page_script);
  return scripts;
}

namespace {
const boost::json::value& settings_for(const std::map<std::string, boost::json::value>& settings,
                                       const std::string& name) {
  // Static, so the reference returned for a missing key stays valid.
  static const boost::json::value null;
  auto it = settings.find(name);
  return it == settings.end() ? null : it->second;
}
}  // namespace

Result<void> ServiceList::setup_one(std::string_view name, App& app,
                                    const std::map<std::string, boost::json::value>& settings) {
  // Shared ownership keeps the service alive through its setup, even if add replaces the entry
  // meanwhile.
  std::shared_ptr<const Service> service;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e.service->name != name || e.set_up) continue;
      // Marked before the setup runs, so a nested or concurrent call does not run it twice; a
      // setup that fails is not retried either.
      e.set_up = true;
      service = e.service;
    }
  }
  // Setup runs without the lock: it may look services up itself.
  if (!service || !service->setup) return {};
  auto done = service->setup(app, settings_for(settings, service->name));
  if (!done)
    return fail("failed to initialise service {}: {}", service->name, done.error().message);
  return {};
}

Result<void> ServiceList::setup_all(App& app,
                                    const std::map<std::string, boost::json::value>& settings) {
  for (const auto& name : names())
    if (auto done = setup_one(name, app, settings); !done) return done;
  return {};
}

}  // namespace zunelo::app
