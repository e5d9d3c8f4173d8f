/*
 * Follows web notifications from a page's request to their last event, linking page tokens to
 * desktop ids. A ticket comes from reserve(), is settled by accept() or refuse(), passes through
 * begin_send() and sent(), and then hears of desktop news by id through activated() and closed().
 * Entries live in entries_ by ticket; each document's shelf indexes them by token and tag, and
 * shown_ by desktop id, all under mutex_. Events go to a waiting watcher or queue until
 * next_event() asks. Watchers are gathered under the lock and called after it is released. Closing
 * on the desktop is left to the caller, which gets the id to close.
 */
#include "notification/live_notifications.hpp"

namespace zunelo::notification {
namespace {

// Of the news heard early for one notification, more than this cannot be about it alone.
constexpr std::size_t kEarlyLimit = 16;

// Show and Click may be followed by more; after one of these two, give() drops whatever else comes
// for the entry.
bool last(WebEvent event) {
  return event == WebEvent::Close || event == WebEvent::Error;
}

}  // namespace

std::string_view event_name(WebEvent event) {
  switch (event) {
    case WebEvent::Show:
      return "show";
    case WebEvent::Error:
      return "error";
    case WebEvent::Click:
      return "click";
    case WebEvent::Close:
      return "close";
  }
  // Reached by a value that no case names.
  return "error";
}

std::variant<LiveNotifications::Ticket, LiveNotifications::Refusal> LiveNotifications::reserve(
    const Document& document, const WebOptions& web) {
  std::lock_guard lock(mutex_);
  Shelf& shelf = shelves_[document];
  // A token stays taken until its entry is erased, so a closed notification with uncollected
  // events still blocks its reuse.
  if (shelf.tokens.contains(web.token)) return Refusal::TokenInUse;
  // Room from those that are over, oldest first: only their page's late question is lost.
  while (shelf.tokens.size() >= kLimit) {
    std::optional<Ticket> oldest;
    for (const auto& [token, ticket] : shelf.tokens) {
      const Entry& entry = entries_.at(ticket);
      // Tickets count upwards, so the smallest is the oldest. One in Sending is passed over
      // because sent() still has to find it to settle what happens to its id.
      if (entry.finished && entry.stage != Stage::Sending && (!oldest || ticket < *oldest))
        oldest = ticket;
    }
    if (!oldest) return Refusal::TooMany;
    erase(*oldest);
  }
  const Ticket ticket = next_++;
  Entry entry;
  entry.document = document;
  entry.token = web.token;
  entry.tag = web.tag;
  entries_.emplace(ticket, std::move(entry));
  shelf.tokens.emplace(web.token, ticket);
  shelf.unsettled.push_back(ticket);
  return ticket;
}

// Starts follow the order of reservation, not of acceptance. With tickets 1 and 2 reserved and 2
// accepted first, settle() stops at 1 and nothing starts; once 1 is accepted, 1 starts and then 2.
void LiveNotifications::accept(Ticket ticket, Start start) {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(ticket);
    // A second answer for a ticket, or one for an erased ticket, changes nothing, so a start
    // cannot run twice.
    if (!entry || entry->settled) return;
    entry->settled = true;
    entry->start = std::move(start);
    // Copied, because settle() may erase the entry and tidy() needs the document afterwards.
    const Document document = entry->document;
    settle(shelves_.at(document), calls);
    tidy(document);
  }
  run(calls);
}

// Also lets later tickets go ahead that were accepted but waited behind this one.
void LiveNotifications::refuse(Ticket ticket) {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(ticket);
    if (!entry || entry->settled) return;
    entry->settled = true;
    entry->refused = true;
    const Document document = entry->document;
    settle(shelves_.at(document), calls);
    tidy(document);
  }
  run(calls);
}

void LiveNotifications::settle(Shelf& shelf, Calls& calls) {
  while (!shelf.unsettled.empty()) {
    const Ticket ticket = shelf.unsettled.front();
    Entry& entry = entries_.at(ticket);
    if (!entry.settled) return;
    shelf.unsettled.pop_front();
    if (entry.refused) {
      // The page was told why; one that asked for its next event hears of it so.
      give(entry, WebEvent::Error, calls);
      // Erased even if no watcher took the Error, so a later next_event() for this token answers
      // NotFound.
      erase(ticket);
      continue;
    }
    if (entry.finished) {  // closed before its record was read: nothing is sent
      entry.stage = Stage::Over;
      forget_if_done(ticket);
      continue;
    }
    if (!entry.tag.empty()) {
      // Must come before the tag is written: the lookup would otherwise find the new entry itself,
      // and the old one would get no Close.
      replace_same_tag(shelf, ticket, entry, calls);
      shelf.tags[entry.tag] = ticket;
    }
    entry.stage = Stage::Queued;
    Start start = std::move(entry.start);
    entry.start = nullptr;
    // Runs with mutex_ held, which keeps starts in order across threads; watchers, in contrast,
    // wait for run().
    if (start) start();
  }
}

// Ends the notification that holds the tag and hands its desktop id on. If A is shown as 7 and B
// and then C arrive with its tag, B gets replaces 7; if B is still Queued when C comes, C inherits
// 7 and B is never sent.
void LiveNotifications::replace_same_tag(Shelf& shelf, Ticket ticket, Entry& entry, Calls& calls) {
  const auto found = shelf.tags.find(entry.tag);
  if (found == shelf.tags.end()) return;
  const Ticket old_ticket = found->second;
  Entry& old = entries_.at(old_ticket);
  switch (old.stage) {
    case Stage::Queued:  // never sent: the new one takes over what it would have
      entry.replaces = old.replaces;
      old.stage = Stage::Over;
      break;
    case Stage::Sending:  // its id comes to the new one once Notify answers (sent())
      entry.replaces = old.replaces;
      old.replaced_by = ticket;
      break;
    case Stage::Shown:
      entry.replaces = old.id;
      take_off(old);
      break;
    case Stage::Reserved:
    case Stage::Over:
      break;
  }
  // This also removes the old entry from shelf.tags, which invalidates found; hence the ticket was
  // copied out earlier.
  give(old, WebEvent::Close, calls);
  forget_if_done(old_ticket);
}

// No value means there is nothing to send, for instance after a close() while queued. Zero means
// send as a new notification, and another number is the desktop id to replace.
std::optional<std::uint32_t> LiveNotifications::begin_send(Ticket ticket) {
  std::lock_guard lock(mutex_);
  Entry* entry = find(ticket);
  if (!entry || entry->stage != Stage::Queued) return std::nullopt;
  entry->stage = Stage::Sending;
  entry->fresh = entry->replaces == 0;
  // Its id is unknown until the send is answered, so hear_early() keeps news of unknown ids for it
  // meanwhile.
  if (entry->fresh) sending_fresh_.insert(ticket);
  return entry->replaces;
}

// Takes the outcome of a send begun with begin_send(). The result tells the caller which id to
// close, if any, and whether a click came in before the id was known.
LiveNotifications::AfterSend LiveNotifications::sent(Ticket ticket,
                                                     const Result<std::uint32_t>& outcome) {
  AfterSend after;
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(ticket);
    if (!entry) return after;
    sending_fresh_.erase(ticket);
    const Document document = entry->document;
    if (entry->stage == Stage::Sending) {
      // The one that took this one's place takes over what is on the desktop of it; with no
      // one to take it, it goes.
      Entry* heir = entry->replaced_by ? find(*entry->replaced_by) : nullptr;
      // The id is handed on only to an heir still Queued, whose replaces begin_send() has not read
      // yet.
      if (heir && heir->stage != Stage::Queued) heir = nullptr;
      // A failed send leaves the notification it was to replace on the desktop: with replaces 7,
      // failure yields 7. Zero means nothing is there.
      const std::uint32_t on_desktop = outcome ? *outcome : entry->replaces;
      entry->stage = Stage::Over;
      if (!outcome) {
        give(*entry, WebEvent::Error, calls);
        if (heir)
          heir->replaces = on_desktop;
        else if (on_desktop != 0)
          after.close = on_desktop;
      } else if (entry->finished) {  // closed or replaced while it was sent
        if (heir)
          heir->replaces = on_desktop;
        else
          after.close = on_desktop;
      } else {
        entry->stage = Stage::Shown;
        entry->id = *outcome;
        shown_[entry->id] = ticket;
        give(*entry, WebEvent::Show, calls);
        // News kept during the send may concern other ids. With outcome 9, early news of (4,
        // Close) and (9, Click) yields Show, then Click. A Close for 9 ends the loop's effect,
        // since take_off() leaves the stage Shown.
        for (const auto& [id, event] : entry->early) {
          if (id != entry->id || entry->stage != Stage::Shown) continue;
          if (event == WebEvent::Close) take_off(*entry);
          if (event == WebEvent::Click) after.clicked = true;
          give(*entry, event, calls);
        }
      }
      entry->early.clear();
    }
    forget_if_done(ticket);
    tidy(document);
  }
  run(calls);
  return after;
}

// Delivers one event per call: a queued one at once, on the calling thread, otherwise the next to
// arrive. The page has to ask again for each further event.
std::optional<LiveNotifications::Refusal> LiveNotifications::next_event(const Document& document,
                                                                        std::string_view token,
                                                                        Watcher watcher) {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(document, token);
    if (!entry) return Refusal::NotFound;
    if (entry->watcher) return Refusal::Watched;
    if (entry->events.empty()) {
      // Stored only while the queue is empty, so a watcher and queued events do not coexist.
      entry->watcher = std::move(watcher);
      return std::nullopt;
    }
    calls.emplace_back(std::move(watcher), entry->events.front());
    entry->events.pop_front();
    // Collecting the last event of a finished notification frees its token, unless its stage still
    // holds it.
    forget_if_done(*ticket_of(document, token));
    tidy(document);
  }
  run(calls);
  return std::nullopt;
}

// Returns the desktop id the caller must close, or nothing when none is known yet or the token is
// unknown. Closing a queued one that was to replace 7 returns 7.
std::optional<std::uint32_t> LiveNotifications::close(const Document& document,
                                                      std::string_view token) {
  std::optional<std::uint32_t> to_close;
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(document, token);
    if (!entry) return std::nullopt;
    const Ticket ticket = *ticket_of(document, token);
    switch (entry->stage) {
      case Stage::Queued:
        // Not sent, and now never: what it was to replace is closed in its place.
        if (entry->replaces != 0) to_close = entry->replaces;
        entry->stage = Stage::Over;
        break;
      case Stage::Shown:
        to_close = entry->id;
        take_off(*entry);
        break;
      case Stage::Reserved:  // settle() sends nothing of it
      case Stage::Sending:   // closed as soon as its id is known (sent())
      case Stage::Over:
        break;
    }
    give(*entry, WebEvent::Close, calls);
    forget_if_done(ticket);
    tidy(document);
  }
  run(calls);
  return to_close;
}

bool LiveNotifications::activated(std::uint32_t id) {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    const auto found = shown_.find(id);
    if (found == shown_.end()) {
      hear_early(id, WebEvent::Click);
      // The click is not lost if it belongs to a send in progress: sent() reports it through
      // clicked.
      return false;
    }
    give(entries_.at(found->second), WebEvent::Click, calls);
  }
  run(calls);
  return true;
}

void LiveNotifications::closed(std::uint32_t id) {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    const auto found = shown_.find(id);
    if (found == shown_.end()) {
      hear_early(id, WebEvent::Close);
      return;
    }
    const Ticket ticket = found->second;
    Entry& entry = entries_.at(ticket);
    const Document document = entry.document;
    take_off(entry);
    give(entry, WebEvent::Close, calls);
    forget_if_done(ticket);
    tidy(document);
  }
  run(calls);
}

// Ends what was shown. Queued entries stay and, with replaces cleared, go out as new
// notifications.
void LiveNotifications::server_gone() {
  Calls calls;
  {
    std::lock_guard lock(mutex_);
    std::vector<Ticket> gone;
    for (auto& [ticket, entry] : entries_) {
      // The next server knows nothing of the last one's ids.
      entry.replaces = 0;
      entry.early.clear();
      if (entry.stage != Stage::Shown) continue;
      take_off(entry);
      give(entry, WebEvent::Close, calls);
      // Collected first, because erasing from entries_ inside the loop over it would invalidate
      // the iterator.
      gone.push_back(ticket);
    }
    for (Ticket ticket : gone) {
      const Document document = entries_.at(ticket).document;
      forget_if_done(ticket);
      tidy(document);
    }
  }
  run(calls);
}

std::optional<LiveNotifications::Ticket> LiveNotifications::ticket_of(const Document& document,
                                                                      std::string_view token) {
  const auto shelf = shelves_.find(document);
  if (shelf == shelves_.end()) return std::nullopt;
  const auto found = shelf->second.tokens.find(token);
  if (found == shelf->second.tokens.end()) return std::nullopt;
  return found->second;
}

LiveNotifications::Entry* LiveNotifications::find(const Document& document,
                                                  std::string_view token) {
  const auto ticket = ticket_of(document, token);
  return ticket ? find(*ticket) : nullptr;
}

LiveNotifications::Entry* LiveNotifications::find(Ticket ticket) {
  const auto found = entries_.find(ticket);
  return found == entries_.end() ? nullptr : &found->second;
}

// Needs mutex_ held. Queues the event or pairs it with the waiting watcher in calls, which the
// caller runs after unlocking.
void LiveNotifications::give(Entry& entry, WebEvent event, Calls& calls) {
  if (entry.finished) return;
  if (last(event)) {
    entry.finished = true;
    Shelf& shelf = shelves_.at(entry.document);
    // The tag may belong to another entry by now, so it is released only if it still leads to this
    // one.
    if (const auto tag = shelf.tags.find(entry.tag);
        tag != shelf.tags.end() && find(tag->second) == &entry)
      shelf.tags.erase(tag);
  }
  if (entry.watcher && entry.events.empty()) {
    calls.emplace_back(std::move(entry.watcher), event);
    // Cleared explicitly, since a moved-from callable may still test as set and next_event() would
    // answer Watched.
    entry.watcher = nullptr;
  } else {
    entry.events.push_back(event);
  }
}

// Forgets the desktop id without sending anything to the desktop; a caller that needs the id must
// read it first.
void LiveNotifications::take_off(Entry& entry) {
  if (const auto found = shown_.find(entry.id);
      found != shown_.end() && find(found->second) == &entry)
    shown_.erase(found);
  entry.id = 0;
  entry.stage = Stage::Over;
}

// A Reserved entry stays too, because settle() will still look it up through unsettled.
void LiveNotifications::forget_if_done(Ticket ticket) {
  const Entry* entry = find(ticket);
  // One still being sent stays until its job has heard back: its id may have to be closed.
  if (entry && entry->finished && entry->events.empty() && entry->stage != Stage::Sending &&
      entry->stage != Stage::Reserved)
    erase(ticket);
}

void LiveNotifications::erase(Ticket ticket) {
  const auto found = entries_.find(ticket);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  // Has to run while the entry is still in entries_, as take_off() compares against what find()
  // returns.
  take_off(entry);
  Shelf& shelf = shelves_.at(entry.document);
  shelf.tokens.erase(entry.token);
  if (const auto tag = shelf.tags.find(entry.tag); tag != shelf.tags.end() && tag->second == ticket)
    shelf.tags.erase(tag);
  sending_fresh_.erase(ticket);
  entries_.erase(found);
}

// Kept apart from erase() because settle() and reserve() go on using their shelf reference after
// erasing an entry. Callers pass a copy of the document, not the one inside an entry that may be
// gone.
void LiveNotifications::tidy(const Document& document) {
  const auto shelf = shelves_.find(document);
  if (shelf != shelves_.end() && shelf->second.tokens.empty() && shelf->second.unsettled.empty())
    shelves_.erase(shelf);
}

// Every fresh send gets the news, since which of them will receive this id is not known yet;
// sent() filters by id. Beyond kEarlyLimit further news is dropped.
void LiveNotifications::hear_early(std::uint32_t id, WebEvent event) {
  for (Ticket ticket : sending_fresh_) {
    Entry& entry = entries_.at(ticket);
    if (entry.early.size() < kEarlyLimit) entry.early.emplace_back(id, event);
  }
}

// Call without mutex_ held, so that a watcher can ask for its next event from within the call.
void LiveNotifications::run(Calls& calls) {
  for (auto& [watcher, event] : calls) watcher(event);
}

}  // namespace zunelo::notification
