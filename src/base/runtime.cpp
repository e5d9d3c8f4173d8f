#include "base/runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace zunelo {
namespace {

boost::asio::thread_pool& pool() {
  // Created on first use and never torn down: workers may still hold jobs at exit, and a
  // job that outlives main() must not run against a destroyed pool.
  static auto* instance =
      new boost::asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
  return *instance;
}

boost::asio::thread_pool& serial() {
  static auto* instance = new boost::asio::thread_pool(1);  // kept for the same reason
  return *instance;
}

}  // namespace

void spawn_serial(std::function<void()> task) {
  boost::asio::post(serial(), std::move(task));
}

void spawn(std::function<void()> task) {
  boost::asio::post(pool(), std::move(task));
}

unsigned runtime_threads() {
  pool();
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace zunelo
