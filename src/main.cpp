// Zunelo: the merchant panel's desktop shell. Reads no command line; everything it needs is
// compiled in.

#include <cstdio>
#include <cstdlib>

#include "app/commands/notification_group.hpp"
#include "app/startup.hpp"

int main() {
  zunelo::app::Builder builder;
  builder.services.add(zunelo::app::notification_group());
  const int code = zunelo::app::run(builder);
  std::fflush(nullptr);
  // Worker threads may still hold jobs; leave without tearing shared state down under them.
  std::_Exit(code);
}
