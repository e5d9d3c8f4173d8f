#pragma once
// The notifications pages made with the standard Notification, for as long as the desktop may
// still tell something of them: what the page calls each (its token), what the server calls it
// (its id), and what became of it that the page has not taken yet. The commands (loop thread and
// pool), the toast jobs (serial thread) and the server's signals (loop thread) meet here; every
// member takes the one lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "notification/web_options.hpp"

namespace zunelo::notification {

// A document's notifications are its own: another web view, or another origin in the same one,
// does not reach them.
struct Document {
  std::string label;  // the web view's
  std::string origin;
  // clang-tidy 14 takes the 0 of the defaulted comparison's rewrite for a null pointer.
  auto operator<=>(const Document&) const = default;  // NOLINT(modernize-use-nullptr)
};

enum class WebEvent { Show, Error, Click, Close };
// "show", "error", "click", "close": the names of the page's events.
std::string_view event_name(WebEvent event);

class LiveNotifications {
 public:
  // Remembered at once per document; the oldest of those over whose last event the page has
  // not taken yet make room first.
  static constexpr std::size_t kLimit = 256;

  using Ticket = std::uint64_t;
  // Told one event, without the table's lock held, on the thread the event came on.
  using Watcher = std::function<void(WebEvent)>;
  // Hands an accepted notification's toast job on. Runs with the table's lock held: it only
  // queues the job.
  using Start = std::function<void()>;

  enum class Refusal { TooMany, TokenInUse, NotFound, Watched };

  // "notify", on the loop thread in the order the document called: the notification has its
  // place before its record is read, so that a close or next_event right behind it finds it.
  std::variant<Ticket, Refusal> reserve(const Document& document, const WebOptions& web);
  // The record was read, on any thread. An accepted notification starts once every one its
  // document reserved before is settled, in the order reserved, so that one with the tag of an
  // earlier one replaces it and not the other way round. A refused one is forgotten.
  void accept(Ticket ticket, Start start);
  void refuse(Ticket ticket);

  // The toast job, right before Notify: the server's id of the notification it takes over (0:
  // none), or nothing when it was closed or replaced before it was sent, and nothing is to be.
  std::optional<std::uint32_t> begin_send(Ticket ticket);
  // What the job that began came to: the server's id, or why nothing is shown (the toast's
  // document was refused, or no server showed it).
  struct AfterSend {
    std::optional<std::uint32_t> close;  // a notification that is to be closed now
    bool clicked = false;                // clicked before its id was known here
  };
  AfterSend sent(Ticket ticket, const Result<std::uint32_t>& outcome);

  // The page's next event of the notification, to `watcher` now or once it comes.
  std::optional<Refusal> next_event(const Document& document, std::string_view token,
                                    Watcher watcher);
  // The page closes it: the close event, and the server's id to close now if it has one.
  std::optional<std::uint32_t> close(const Document& document, std::string_view token);

  // The server's news, on the loop thread. activated is true when the notification was ours.
  bool activated(std::uint32_t id);
  void closed(std::uint32_t id);
  void server_gone();

 private:
  enum class Stage { Reserved, Queued, Sending, Shown, Over };
  struct Entry {
    Document document;
    std::string token, tag;
    Stage stage = Stage::Reserved;
    bool settled = false, refused = false;
    Start start;            // until its turn
    bool finished = false;  // its last event (close or error) is given
    std::uint32_t id = 0;   // the server's, while shown
    std::uint32_t replaces = 0;
    std::optional<Ticket> replaced_by;  // took its place while it was being sent
    bool fresh = false;                 // sent without replacing: its id is a new one
    std::deque<WebEvent> events;        // not yet taken
    Watcher watcher;                    // waiting for the next
    // The server's news of ids not known yet, heard while a fresh one is sent: its own may
    // come before Notify's answer reaches the job.
    std::vector<std::pair<std::uint32_t, WebEvent>> early;
  };
  struct Shelf {
    std::deque<Ticket> unsettled;  // in the order reserved
    std::map<std::string, Ticket, std::less<>> tokens;
    std::map<std::string, Ticket, std::less<>> tags;  // of those not finished
  };
  using Calls = std::vector<std::pair<Watcher, WebEvent>>;

  std::optional<Ticket> ticket_of(const Document& document, std::string_view token);
  Entry* find(const Document& document, std::string_view token);
  Entry* find(Ticket ticket);
  void give(Entry& entry, WebEvent event, Calls& calls);
  // The notification is off the desktop: it is no longer known by its id.
  void take_off(Entry& entry);
  void settle(Shelf& shelf, Calls& calls);
  void replace_same_tag(Shelf& shelf, Ticket ticket, Entry& entry, Calls& calls);
  void forget_if_done(Ticket ticket);
  void erase(Ticket ticket);
  void tidy(const Document& document);
  void hear_early(std::uint32_t id, WebEvent event);
  static void run(Calls& calls);

  mutable std::mutex mutex_;
  Ticket next_ = 1;
  std::map<Ticket, Entry> entries_;  // by age
  std::map<Document, Shelf> shelves_;
  std::map<std::uint32_t, Ticket> shown_;
  std::set<Ticket> sending_fresh_;
};

}  // namespace zunelo::notification
