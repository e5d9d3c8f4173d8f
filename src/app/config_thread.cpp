/*
 * Runs a builder on a second thread and hands its result back to the waiting caller. Both threads
 * share a Job that lives on the caller's stack, so the caller must join before it reads the result
 * or returns.
 */
#include "app/config_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace zunelo::app {
namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

struct Job {
  const std::function<Result<Context>()>* build;
  std::optional<Result<Context>> result;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  pthread_setname_np(pthread_self(), "zunelo-config");
  job->result.emplace((*job->build)());
  return nullptr;
}

}  // namespace

Result<Result<Context>> build_on_config_thread(const std::function<Result<Context>()>& build) {
  Job job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error number instead of setting errno, so rc is what gets
  // translated.
  if (rc != 0) return fail("unable to create thread with 8MiB stack: {}", std::strerror(rc));
  pthread_join(thread, nullptr);
  // The explicit Result<Context> puts this error in the inner result, as the thread itself was
  // created.
  if (!job.result) return Result<Context>(fail("the configuration thread ended without a result"));
  return std::move(*job.result);
}

}  // namespace zunelo::app
