#include "bridge/call/mismatch_log.hpp"

#include <gtest/gtest.h>

namespace zunelo::bridge {
namespace {

using std::chrono::seconds;

TEST(MismatchLogTest, ARunOfMismatchesGetsOneLineAndAQuietMinuteEndsTheRun) {
  struct Step {
    seconds at;  // since the first mismatch
    bool line;
  };
  const Step steps[] = {
      {seconds(0), true},     // the first ever
      {seconds(0), false},    // the same instant
      {seconds(59), false},   // within a minute of the last
      {seconds(118), false},  // still: the run goes on while mismatches keep coming
      {seconds(178), true},   // a minute after the last: a new run
      {seconds(179), false},
  };
  MismatchLog log;
  const auto start = MismatchLog::Clock::now();
  for (const auto& step : steps) {
    EXPECT_EQ(log.starts_run(start + step.at), step.line) << step.at.count();
  }
}

}  // namespace
}  // namespace zunelo::bridge
