/*
 * Plays short scripts of page events against a DownloadGate and checks the verdict at each
 * download step. A row gets a gate of its own, and its steps run in order because gestures,
 * answers and new pages change what a later download is told. Times are passed in as arguments, so
 * the limits are tested to the millisecond without waiting.
 */
#include "base/download_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo {
namespace {

using Verdict = DownloadGate::Verdict;

// What happens to a page, in order, with its time in milliseconds from the start: a key or
// button press ('g'), a download starting ('d', with the verdict expected), the user's answer
// ('y' allow, 'n' refuse) and a new document ('p').
struct Step {
  char what;
  int at_ms = 0;
  Verdict expected = Verdict::Allow;
};

TEST(DownloadGateTest, OnlyAGestureOrTheUsersAnswerLetsADownloadThrough) {
  struct Row {
    std::string name;
    std::vector<Step> steps;
  };
  const auto allow = Verdict::Allow;
  const auto hold = Verdict::Hold;
  const auto refuse = Verdict::Refuse;
  // A gesture lasts 5000 ms inclusive and is used up by one download; a second press before that
  // download adds nothing. It is weighed before a refusal, so after 'n' a click still lets one
  // download through and the next is refused. A new page clears the answer but not the gesture.
  const std::vector<Row> rows = {
      {"no gesture: held", {{'d', 0, hold}, {'d', 10, hold}}},
      {"a click exports at once", {{'g', 0}, {'d', 20, allow}}},
      {"a click, a fetch, then the download", {{'g', 0}, {'d', 4'999, allow}}},
      {"to the end of the gesture's time", {{'g', 0}, {'d', 5'000, allow}}},
      {"a click long ago counts for nothing", {{'g', 0}, {'d', 5'001, hold}}},
      {"one download a gesture", {{'g', 0}, {'d', 10, allow}, {'d', 20, hold}}},
      {"presses in a row are one gesture", {{'g', 0}, {'g', 5}, {'d', 10, allow}, {'d', 20, hold}}},
      {"each gesture its download", {{'g', 0}, {'d', 10, allow}, {'g', 20}, {'d', 30, allow}}},
      {"a press after the download is for the next one",
       {{'d', 0, hold}, {'g', 10}, {'d', 20, allow}}},
      {"allowed: the page's later downloads go", {{'d', 0, hold}, {'y'}, {'d', 10, allow}}},
      {"refused: the page's later downloads are dropped",
       {{'d', 0, hold}, {'n'}, {'d', 10, refuse}, {'d', 20, refuse}}},
      {"refused: the merchant's own click still exports",
       {{'n'}, {'g', 0}, {'d', 10, allow}, {'d', 20, refuse}}},
      {"a new page is asked again", {{'y'}, {'p'}, {'d', 0, hold}}},
      {"a new page after a refusal is asked again", {{'n'}, {'p'}, {'d', 0, hold}}},
      {"the page a click opened may start its download", {{'g', 0}, {'p'}, {'d', 100, allow}}},
  };
  // An hour past the clock's epoch, a default time_point lies far outside the five-second window
  // and can't pass for a recent press.
  const auto start = DownloadGate::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DownloadGate gate;
    for (const auto& step : row.steps) {
      const auto now = start + std::chrono::milliseconds(step.at_ms);
      switch (step.what) {
        case 'g':
          gate.gesture(now);
          break;
        case 'd':
          EXPECT_EQ(gate.download(now), step.expected) << "download at " << step.at_ms;
          break;
        case 'y':
        case 'n':
          gate.answer(step.what == 'y');
          break;
        case 'p':
          gate.new_page();
          break;
      }
    }
  }
}

}  // namespace
}  // namespace zunelo
