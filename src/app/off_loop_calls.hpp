#pragma once
// Calls that come in off the loop thread, over a direct channel. A service whose handler may
// run on any thread is called there at once; any other is posted to the loop thread, where the
// fetch path calls every handler. The calls of one document start in the order they came
// either way: while one of them waits for the loop, the document's later calls queue behind it.

#include <memory>

#include "app/service.hpp"
#include "bridge/call/command_target.hpp"

namespace zunelo::app {

class App;

class OffLoopCalls {
 public:
  explicit OffLoopCalls(App& app);

  // The target that runs `service`'s calls made off the loop thread.
  bridge::CommandTarget target(const Service& service) const;

  struct Waiting;

 private:
  App& app_;
  std::shared_ptr<Waiting> waiting_;
};

}  // namespace zunelo::app
