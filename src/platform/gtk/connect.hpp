#pragma once
// Signal handlers, timers, idle tasks and Unix signal sources written with their real parameter
// types: the last parameter is the record the handler serves (WindowRecord*, WebViewRecord*),
// not a gpointer cast back by hand. The cast to GLib's untyped callback happens here, once.
// GLib only: the web-process extension uses it too.
//
//   gboolean on_delete(GtkWidget*, GdkEvent*, WindowRecord* record);
//   connect(widget, "delete-event", on_delete, record);

#include <glib-object.h>
#include <glib-unix.h>

#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace connect_detail {

template <typename... Args>
struct Last;
template <typename Only>
struct Last<Only> {
  using type = Only;
};
template <typename First, typename... Rest>
struct Last<First, Rest...> : Last<Rest...> {};

// The handler against the signal: one that takes a parameter too few reads its record from
// where the signal put something else, and one without a result leaves a boolean signal's
// answer to chance. False, with a critical, on a mismatch.
inline bool fits_signal(gpointer instance, const char* signal, std::size_t handler_params,
                        bool returns_void) {
  guint id = 0;
  GQuark detail = 0;
  if (!g_signal_parse_name(signal, G_TYPE_FROM_INSTANCE(instance), &id, &detail, TRUE)) {
    g_critical("no signal %s on %s", signal, G_OBJECT_TYPE_NAME(instance));
    return false;
  }
  GSignalQuery query;
  g_signal_query(id, &query);
  // The instance first, then the signal's parameters, then the record.
  const std::size_t passed = query.n_params + 2;
  const bool wants_result = query.return_type != G_TYPE_NONE;
  if (handler_params != passed || returns_void == wants_result) {
    g_critical("a handler of %s on %s takes %zu parameters and %s; the signal passes %zu and %s",
               signal, G_OBJECT_TYPE_NAME(instance), handler_params,
               returns_void ? "returns nothing" : "returns a value", passed,
               wants_result ? "wants a result" : "wants none");
    return false;
  }
  return true;
}

template <typename Data, typename Result, typename... Args>
gulong connect(gpointer instance, const char* signal, Result (*handler)(Args...), Data* record,
               GObject* alive, bool after) {
  static_assert(sizeof...(Args) >= 2, "a handler takes the instance first and its record last");
  static_assert(std::is_same_v<typename Last<Args...>::type, Data*>,
                "a handler's last parameter is the record it is connected with");
  if (!fits_signal(instance, signal, sizeof...(Args), std::is_void_v<Result>)) return 0;
  // GLib calls every handler through an untyped pointer; the record's type was checked above.
  auto untyped = reinterpret_cast<GCallback>(handler);
  GClosure* closure =
      g_cclosure_new(untyped, const_cast<std::remove_const_t<Data>*>(record), nullptr);
  if (alive) g_object_watch_closure(alive, closure);
  return g_signal_connect_closure(instance, signal, closure, after);
}

}  // namespace connect_detail

// `handler` runs on `signal` of `instance` (a detailed name such as "notify::title" too), with
// `record` as its last argument. Returns the handler id, 0 when the handler does not fit.
template <typename Instance, typename Data, typename Result, typename... Args>
gulong connect(Instance* instance, const char* signal, Result (*handler)(Args...), Data* record) {
  return connect_detail::connect(instance, signal, handler, record, nullptr, false);
}

// A handler that serves no record: its last parameter is a gpointer, always null.
template <typename Instance, typename Result, typename... Args>
gulong connect(Instance* instance, const char* signal, Result (*handler)(Args...)) {
  return connect_detail::connect<void>(instance, signal, handler, nullptr, nullptr, false);
}

// The same, after the class's own handler (a key the page left unhandled).
template <typename Instance, typename Data, typename Result, typename... Args>
gulong connect_after(Instance* instance, const char* signal, Result (*handler)(Args...),
                     Data* record) {
  return connect_detail::connect(instance, signal, handler, record, nullptr, true);
}

// The same, for as long as `alive` lives: a signal of something that outlives the window
// (the settings, the screen, the network monitor) stops calling once `alive` is finalized.
template <typename Instance, typename Data, typename Result, typename... Args>
gulong connect_while(Instance* instance, const char* signal, Result (*handler)(Args...),
                     Data* record, gpointer alive) {
  return connect_detail::connect(instance, signal, handler, record, G_OBJECT(alive), false);
}

// `handler` runs once after `ms` milliseconds with `record`, again while it returns
// G_SOURCE_CONTINUE. Returns the source id.
template <typename Data>
guint add_timeout(guint ms, gboolean (*handler)(Data*), Data* record) {
  return g_timeout_add(ms, reinterpret_cast<GSourceFunc>(handler), record);
}

// The same, with a record the source owns: deleted when the source goes, whether it ran or was
// removed before it did.
template <typename Data>
guint add_timeout(guint ms, gboolean (*handler)(Data*), std::unique_ptr<Data> record) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, reinterpret_cast<GSourceFunc>(handler),
                            record.release(), delete_as<Data>);
}

// `handler` runs with `record` once the loop has nothing of a higher priority than `priority`
// to do, again while it returns G_SOURCE_CONTINUE; sources of one priority run in the order
// they were added. The source owns `record`, as above.
template <typename Data>
guint add_idle(gint priority, gboolean (*handler)(Data*), std::unique_ptr<Data> record) {
  return g_idle_add_full(priority, reinterpret_cast<GSourceFunc>(handler), record.release(),
                         delete_as<Data>);
}

// `handler` runs with `record` on the loop each time the process gets `signum` (one of those
// GLib can watch: SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGWINCH), while it returns
// G_SOURCE_CONTINUE.
template <typename Data>
guint add_unix_signal(int signum, gboolean (*handler)(Data*), Data* record) {
  return g_unix_signal_add(signum, reinterpret_cast<GSourceFunc>(handler), record);
}

}  // namespace zunelo::platform::gtk
