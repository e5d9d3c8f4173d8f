// Downloads the page starts (a report export) land in the user's Download folder under the
// suggested name, numbered when the name is taken so that nothing is overwritten; the layer
// above hears how each one ended. A download that no click or key press of the user's started
// is held, before anything is written, until the user answers the bar over the page
// (download_bar.cpp); frames sandboxed without allow-downloads get none at all from the engine.
//
// A held download is kept waiting by the engine until it has a destination, and so is the
// connection it came on: the engine opens six at most to a host, and a page that holds them
// would stall every other request to that host. So once its name is known, a held web download
// (GET over http or https) is parked: cancelled, and fetched again if the user allows it.
// Others (blob: and data: addresses, which use no connection, and the rare POST, which cannot
// be sent again) wait as they are.

#include <algorithm>
#include <string>
#include <utility>

#include "base/file_name.hpp"
#include "base/user_dirs.hpp"
#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kDestinationKey = "zunelo-destination";
constexpr const char* kFailedKey = "zunelo-failed";
// A parked download the user allowed, fetched again, and the name it first had.
constexpr const char* kNameKey = "zunelo-name";
// Ended without the user's consent (refused, or dropped with its page): nothing to tell.
constexpr const char* kQuietKey = "zunelo-quiet";
// Refused: cancelled when the engine asks where to save it. The request has gone out by then,
// as any the page could make; nothing is written.
constexpr const char* kRefusedKey = "zunelo-refused";
constexpr unsigned kMaxCandidates = 10000;
// What one answer can let through: a page that starts more downloads than this before the user
// answers has the rest refused.
constexpr std::size_t kMaxHeld = 100;

struct Destination {
  std::string folder, file_name;
  std::string path() const { return folder + "/" + file_name; }
};

std::string download_folder() {
  if (auto folder = user_folder(UserFolder::Download, process_env)) return *folder;
  // No usable $HOME: the home folder GLib finds in the user database.
  return std::string(g_get_home_dir()) + "/Downloads";
}

// The name a download would get, for one that failed before it had a destination.
std::string suggested_name(WebKitDownload* download) {
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    if (const char* name = webkit_uri_response_get_suggested_filename(response))
      return safe_file_name(name);
  }
  const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::string uri = raw ? raw : "";
  uri = uri.substr(0, uri.find_first_of("?#"));
  return safe_file_name(uri);
}

HeldDownload* held_entry(WebViewRecord& record, WebKitDownload* download) {
  for (auto& held : record.ask.held)
    if (held.download == download) return &held;
  return nullptr;
}

void cancel_quietly(WebKitDownload* download) {
  g_object_set_data(G_OBJECT(download), kQuietKey, GINT_TO_POINTER(1));
  webkit_download_cancel(download);
}

// Forgets every held download, cancelling those the engine keeps; the bar goes.
void drop_held(WebViewRecord& record) {
  hide_download_bar(record);
  for (auto& held : std::exchange(record.ask.held, {})) {
    const GObjectPtr<WebKitDownload> download(held.download);  // the reference it held
    if (download) cancel_quietly(download.get());
  }
}

// A web download the engine may fetch again: GET over http or https.
bool can_fetch_again(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")) &&
         (!method || g_strcmp0(method, "GET") == 0);
}

void finish(WebViewRecord& record, WebKitDownload* download, bool finished) {
  auto* destination =
      static_cast<Destination*>(g_object_get_data(G_OBJECT(download), kDestinationKey));
  if (destination) record.downloads.erase(destination->path());
  if (held_entry(record, download)) {
    // It ended (a failed connection) before the user answered: there is nothing to ask.
    g_object_set_data(G_OBJECT(download), kQuietKey, GINT_TO_POINTER(1));
    const GObjectPtr<WebKitDownload> held(download);  // the reference the entry held
    std::erase_if(record.ask.held, [&](const HeldDownload& h) { return h.download == download; });
    if (record.ask.held.empty()) hide_download_bar(record);
  }
  if (!record.events.download || g_object_get_data(G_OBJECT(download), kQuietKey)) return;
  if (destination)
    record.events.download({finished, destination->file_name, destination->folder});
  else
    record.events.download({finished, suggested_name(download), download_folder()});
}

void choose_destination(WebViewRecord& record, WebKitDownload* download, const char* suggested) {
  auto* destination =
      new Destination{download_folder(), safe_file_name(suggested ? suggested : "")};
  g_object_set_data_full(G_OBJECT(download), kDestinationKey, destination, delete_as<Destination>);
  g_mkdir_with_parents(destination->folder.c_str(), 0755);
  const std::string name = destination->file_name;
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    destination->file_name = numbered_file_name(name, n);
    const std::string path = destination->path();
    // A dangling link counts as taken too: nothing is written through it.
    if (!record.downloads.contains(path) &&
        !g_file_test(path.c_str(), GFileTest(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_SYMLINK)))
      break;
  }
  const std::string path = destination->path();
  record.downloads.insert(path);
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // Never overwrite: a name taken meanwhile makes the download fail instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri ? uri.get() : "");
}

void refuse(WebKitDownload* download) {
  g_object_set_data(G_OBJECT(download), kQuietKey, GINT_TO_POINTER(1));
  g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, WebViewRecord* record) {
  if (g_object_get_data(G_OBJECT(download), kRefusedKey)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (HeldDownload* held = held_entry(*record, download)) {
    // Nothing is written until the user answers: the engine waits for the destination.
    held->asked = true;
    held->name = suggested ? suggested : "";
    if (can_fetch_again(download)) {
      held->uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
      const GObjectPtr<WebKitDownload> parked(std::exchange(held->download, nullptr));
      cancel_quietly(download);
    }
    return TRUE;
  }
  // A parked download fetched again keeps the name it first had (a link's download name).
  if (const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kNameKey)))
    suggested = const_cast<gchar*>(name);
  choose_destination(*record, download, suggested);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, WebViewRecord* record) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  finish(*record, download, false);
}

// Also emitted after "failed", which has already told.
void on_finished(WebKitDownload* download, WebViewRecord* record) {
  if (!g_object_get_data(G_OBJECT(download), kFailedKey)) finish(*record, download, true);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, WebViewRecord* record) {
  connect(download, "decide-destination", on_decide_destination, record);
  connect(download, "failed", on_failed, record);
  connect(download, "finished", on_finished, record);
  if (!record->view) {
    cancel_quietly(download);
    return;
  }
  // One the user allowed, fetched again: it must not take the gesture of the next click.
  if (g_object_get_data(G_OBJECT(download), kNameKey)) return;
  switch (record->ask.gate.download(DownloadGate::Clock::now())) {
    case DownloadGate::Verdict::Allow:
      break;
    case DownloadGate::Verdict::Hold:
      if (record->ask.held.size() >= kMaxHeld) {
        refuse(download);
        break;
      }
      // A reference of the entry's own, kept until it is answered or dropped.
      record->ask.held.emplace_back().download = WEBKIT_DOWNLOAD(g_object_ref(download));
      show_download_bar(*record);
      break;
    case DownloadGate::Verdict::Refuse:
      refuse(download);
      break;
  }
}

// A real key or button press in the page: the download it starts is the user's. Presses a
// program sends to the window, modifier keys alone and Esc start nothing.
gboolean on_input(GtkWidget*, GdkEvent* event, WebViewRecord* record) {
  if (event->any.send_event) return FALSE;
  if (event->type == GDK_KEY_PRESS &&
      (event->key.is_modifier || event->key.keyval == GDK_KEY_Escape))
    return FALSE;
  if (event->type == GDK_TOUCH_BEGIN || event->type == GDK_KEY_PRESS ||
      event->type == GDK_BUTTON_PRESS)
    record->ask.gate.gesture(DownloadGate::Clock::now());
  return FALSE;
}

// The engine's context menu closed: a choice in it ("Download Linked File") is the user's as
// much as a press in the page is, however long ago the right click was.
void on_menu_closed(WebKitWebView*, WebViewRecord* record) {
  record->ask.gate.gesture(DownloadGate::Clock::now());
}

// Another document: the old page's answer and its held downloads go with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebViewRecord* record) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  record->ask.gate.new_page();
  drop_held(*record);
}

void on_view_destroy(GtkWidget*, WebViewRecord* record) {
  drop_held(*record);
}

}  // namespace

void connect_downloads(WebViewRecord& record) {
  // One context per web view: every download of the context is this view's.
  connect(record.context.get(), "download-started", on_download_started, &record);
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
    connect(record.view, signal, on_input, &record);
  connect(record.view, "context-menu-dismissed", on_menu_closed, &record);
  connect(record.view, "load-changed", on_load_changed, &record);
  connect(record.view, "destroy", on_view_destroy, &record);
}

void answer_downloads(WebViewRecord& record, bool allow) {
  record.ask.gate.answer(allow);
  if (!allow) {
    drop_held(record);
    return;
  }
  hide_download_bar(record);
  for (auto& held : std::exchange(record.ask.held, {})) {
    if (const GObjectPtr<WebKitDownload> download{held.download}) {
      // One the engine has not asked about yet gets its destination when it asks.
      if (held.asked) choose_destination(record, download.get(), held.name.c_str());
    } else if (record.view) {
      // The engine tells of the new download once this has returned, and keeps it until it
      // ends.
      const GObjectPtr<WebKitDownload> again(
          webkit_web_view_download_uri(record.view, held.uri.c_str()));
      g_object_set_data_full(G_OBJECT(again.get()), kNameKey, g_strdup(held.name.c_str()), g_free);
    }
  }
}

}  // namespace zunelo::platform::gtk
