#pragma once
// The stock groups besides window and event: webview, app, path, resources, image.

#include <memory>

#include "app/commands/resource_table.hpp"
#include "app/service.hpp"

namespace zunelo::app {

class App;

Service webview_group(App& app);
Service app_group(App& app, std::shared_ptr<ResourceTable> resources);
Service path_group(App& app, std::string_view page_script);
Service resources_group(std::shared_ptr<ResourceTable> resources);
Service image_group(App& app, std::shared_ptr<ResourceTable> resources);

}  // namespace zunelo::app
