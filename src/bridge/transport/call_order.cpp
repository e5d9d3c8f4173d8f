/*
 * Keeps one queue of turns per document, so documents never hold each other up. A turn that
 * becomes ready runs only from the front of its queue; a queue that runs empty is erased, which is
 * why empty() need only look for the key.
 */
#include "bridge/transport/call_order.hpp"

#include <utility>

namespace zunelo::bridge {

struct CallOrder::Turn {
  std::string document;
  std::function<void()> run;
  bool ready = false;
};

CallOrder::TurnPtr CallOrder::enter(const std::string& document) {
  auto turn = std::make_shared<Turn>();
  turn->document = document;
  waiting_[document].push_back(turn);
  return turn;
}

void CallOrder::ready(const TurnPtr& turn, std::function<void()> run) {
  turn->run = std::move(run);
  turn->ready = true;
  auto found = waiting_.find(turn->document);
  // If A entered before B and B is ready first, nothing runs; once A is ready, both run here, A
  // first.
  while (found != waiting_.end() && !found->second.empty() && found->second.front()->ready) {
    // Taken off before it runs: a call may end in another one being handed in.
    std::function<void()> next = std::move(found->second.front()->run);
    found->second.pop_front();
    if (found->second.empty()) waiting_.erase(found);
    if (next) next();
    // Looked up afresh, since the call just run may have changed or erased the queue.
    found = waiting_.find(turn->document);
  }
}

void CallOrder::run_in_order(const std::string& document, std::function<void()> run) {
  if (empty(document)) {
    run();
  } else {
    ready(enter(document), std::move(run));
  }
}

bool CallOrder::empty(const std::string& document) const {
  return waiting_.find(document) == waiting_.end();
}

}  // namespace zunelo::bridge
