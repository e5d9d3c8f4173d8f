// The GTK module's owners of GLib values and its typed signal connections, on plain GObject
// and GIO objects (no display needed).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace {

// An object whose finalization is observed.
struct Watched {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  bool finalized = false;

  Watched() {
    g_object_weak_ref(
        object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
  }
  guint refs() const { return finalized ? 0 : object->ref_count; }
};

TEST(GObjectPtrTest, ReleasesItsReferenceOnceAndAMovedFromOwnerNone) {
  Watched watched;
  g_object_ref(watched.object);  // ours: the object must outlive the owners while we count
  {
    GObjectPtr<GObject> first(watched.object);  // takes the reference g_object_new gave
    EXPECT_EQ(watched.refs(), 2u);
    GObjectPtr<GObject> second(std::move(first));
    first.reset();  // a moved-from owner holds nothing to release
    EXPECT_EQ(watched.refs(), 2u);
    {
      const GObjectPtr<GObject> extra = take_ref(watched.object);
      EXPECT_EQ(watched.refs(), 3u);
    }
    EXPECT_EQ(watched.refs(), 2u);
  }
  EXPECT_EQ(watched.refs(), 1u);
  EXPECT_FALSE(watched.finalized);
  g_object_unref(watched.object);
  EXPECT_TRUE(watched.finalized);
}

gboolean fails(int code, GError** error) {
  g_set_error(error, G_IO_ERROR, code, "failed with %d", code);
  return FALSE;
}

gboolean succeeds(GError**) {
  return TRUE;
}

// GLib refuses (with a critical, leaking the new error) to store an error where one is already
// set; out() must hand every call an empty slot, and the owner must end up with the error of
// the call that failed.
TEST(OutParamTest, TheOwnerTakesTheErrorOfTheCallThatFailed) {
  struct Row {
    std::string name;
    bool (*run)(GErrorPtr& error);
    int code;  // -1: no error
  };
  const std::vector<Row> rows = {
      {"success stores nothing", [](GErrorPtr& e) -> bool { return succeeds(out(e)); }, -1},
      {"a failure is taken", [](GErrorPtr& e) -> bool { return fails(1, out(e)); }, 1},
      {"the first of two fails",
       [](GErrorPtr& e) -> bool { return fails(1, out(e)) && succeeds(out(e)); }, 1},
      {"the second of two fails",
       [](GErrorPtr& e) -> bool { return succeeds(out(e)) && fails(2, out(e)); }, 2},
      {"a later failure replaces an earlier one",
       [](GErrorPtr& e) -> bool {
         fails(1, out(e));
         return fails(3, out(e));
       },
       3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GErrorPtr error;
    row.run(error);
    if (row.code < 0) {
      EXPECT_EQ(error, nullptr);
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, row.code)) << error->message;
    }
  }
}

struct Record {
  std::vector<std::string> calls;
};

void on_activate(GSimpleAction*, GVariant* parameter, Record* record) {
  record->calls.push_back("activate " + std::to_string(g_variant_get_int32(parameter)));
}

void on_activate_after(GSimpleAction*, GVariant*, Record* record) {
  record->calls.push_back("after");
}

GSimpleAction* int_action() {
  return g_simple_action_new("act", G_VARIANT_TYPE_INT32);
}

TEST(ConnectTest, HandlersGetTheSignalsArgumentsAndTheirRecordAfterHandlersRunLast) {
  const GObjectPtr<GSimpleAction> action(int_action());
  Record first, second;
  connect_after(action.get(), "activate", on_activate_after, &first);
  EXPECT_NE(connect(action.get(), "activate", on_activate, &first), 0u);
  connect(action.get(), "activate", on_activate, &second);
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(7));
  EXPECT_EQ(first.calls, (std::vector<std::string>{"activate 7", "after"}));
  EXPECT_EQ(second.calls, (std::vector<std::string>{"activate 7"}));
}

void on_enabled(GSimpleAction* action, GParamSpec*, Record* record) {
  record->calls.push_back(g_action_get_enabled(G_ACTION(action)) ? "enabled" : "disabled");
}

TEST(ConnectTest, ADetailedSignalCallsOnlyForItsDetail) {
  const GObjectPtr<GSimpleAction> action(int_action());
  Record record;
  connect(action.get(), "notify::enabled", on_enabled, &record);
  g_simple_action_set_state_hint(action.get(), nullptr);  // another property: not heard
  g_simple_action_set_enabled(action.get(), FALSE);
  EXPECT_EQ(record.calls, std::vector<std::string>{"disabled"});
}

TEST(ConnectTest, AHandlerTiedToAnObjectStopsWhenTheObjectGoes) {
  const GObjectPtr<GSimpleAction> action(int_action());
  Record record;
  Watched alive;
  connect_while(action.get(), "activate", on_activate, &record, alive.object);
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(1));
  g_object_unref(alive.object);
  ASSERT_TRUE(alive.finalized);
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(2));
  EXPECT_EQ(record.calls, std::vector<std::string>{"activate 1"});
}

// The messages GLib logs while `run` runs.
template <typename Run>
std::vector<std::string> logged(Run run) {
  std::vector<std::string> messages;
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &messages);
  run();
  g_log_set_default_handler(previous, nullptr);
  return messages;
}

void activate_too_few(GSimpleAction*, Record* record) {
  record->calls.push_back("too few");
}
gboolean activate_with_result(GSimpleAction*, GVariant*, Record* record) {
  record->calls.push_back("with result");
  return TRUE;
}
void name_lost_without_result(GApplication*, Record* record) {
  record->calls.push_back("no result");
}
gboolean name_lost(GApplication*, Record*) {
  return FALSE;
}

// A handler that does not take what the signal passes would find its record where the signal
// put something else (or leave a boolean answer to chance): it is refused, and said so.
TEST(ConnectTest, AHandlerThatDoesNotFitItsSignalIsRefused) {
  const GObjectPtr<GSimpleAction> action(int_action());
  const GObjectPtr<GApplication> application(
      g_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
  Record record;
  struct Row {
    std::string name;
    std::function<gulong()> connect_it;
  };
  const std::vector<Row> refused = {
      {"a parameter too few",
       [&] { return connect(action.get(), "activate", activate_too_few, &record); }},
      {"a result for a signal without one",
       [&] { return connect(action.get(), "activate", activate_with_result, &record); }},
      {"no result for a signal that wants one",
       [&] { return connect(application.get(), "name-lost", name_lost_without_result, &record); }},
      {"no such signal", [&] { return connect(action.get(), "activated", on_activate, &record); }},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    gulong id = 1;
    const auto messages = logged([&] { id = row.connect_it(); });
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(messages.size(), 1u);
  }
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(1));
  EXPECT_TRUE(record.calls.empty());
  // What fits is taken.
  EXPECT_NE(connect(application.get(), "name-lost", name_lost, &record), 0u);
}

// A record whose deletion is observed, and whose handler answers as told.
struct Owned {
  Owned(std::vector<std::string>* log, gboolean answer) : log(log), answer(answer) {}
  std::vector<std::string>* log;
  gboolean answer;
  ~Owned() { log->push_back("deleted"); }
};

gboolean on_source(Owned* record) {
  record->log->push_back("ran");
  return record->answer;
}

// Turns the loop until the source has run once more, for a second at most.
void run_once(const std::vector<std::string>& log) {
  const std::size_t before = log.size();
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (log.size() == before && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
}

// A source that owns its record deletes it exactly once, when the source goes: after its last
// run, or when removed, run or not. Deleted before, the handler would read freed memory; never,
// a posted task would leak (ASan's leak checker sees both).
TEST(OwnedSourceTest, TheSourceDeletesItsRecordOnceWhenItGoes) {
  using Add = guint (*)(std::unique_ptr<Owned>);
  const Add idle = [](std::unique_ptr<Owned> record) {
    return add_idle(G_PRIORITY_DEFAULT, on_source, std::move(record));
  };
  const Add timeout = [](std::unique_ptr<Owned> record) {
    return add_timeout(0, on_source, std::move(record));
  };
  const std::pair<const char*, Add> sources[] = {{"idle", idle}, {"timeout", timeout}};
  struct Row {
    const char* name;
    gboolean answer;
    int runs;     // loop turns that run it
    bool remove;  // removed afterwards
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"runs once", G_SOURCE_REMOVE, 1, false, {"ran", "deleted"}},
      {"runs twice, then removed", G_SOURCE_CONTINUE, 2, true, {"ran", "ran", "deleted"}},
      {"removed before it ran", G_SOURCE_REMOVE, 0, true, {"deleted"}},
  };
  for (const auto& [source, add] : sources) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(source) + ", " + row.name);
      std::vector<std::string> log;
      const guint id = add(std::make_unique<Owned>(&log, row.answer));
      ASSERT_NE(id, 0u);
      for (int i = 0; i < row.runs; ++i) run_once(log);
      if (row.remove) g_source_remove(id);
      EXPECT_EQ(log, row.expected);
    }
  }
}

}  // namespace
}  // namespace zunelo::platform::gtk
