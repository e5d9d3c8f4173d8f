// Downloads the page starts (a report export) land in the user's Download folder under the
// suggested name, numbered when the name is taken so that nothing is overwritten; the layer
// above hears how each one ended.

#include <string>

#include "base/file_name.hpp"
#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kDestinationKey = "zunelo-destination";
constexpr const char* kFailedKey = "zunelo-failed";
constexpr unsigned kMaxCandidates = 10000;

struct Destination {
  std::string folder, file_name;
  std::string path() const { return folder + "/" + file_name; }
};

std::string download_folder() {
  // The XDG user directory, or ~/Downloads when the user never set one up.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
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

void finish(WebViewRecord& record, WebKitDownload* download, bool finished) {
  auto* destination =
      static_cast<Destination*>(g_object_get_data(G_OBJECT(download), kDestinationKey));
  if (destination) record.downloads.erase(destination->path());
  if (!record.events.download) return;
  if (destination)
    record.events.download({finished, destination->file_name, destination->folder});
  else
    record.events.download({finished, suggested_name(download), download_folder()});
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& record = *static_cast<WebViewRecord*>(data);
  auto* destination =
      new Destination{download_folder(), safe_file_name(suggested ? suggested : "")};
  g_object_set_data_full(G_OBJECT(download), kDestinationKey, destination,
                         [](gpointer p) { delete static_cast<Destination*>(p); });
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
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // Never overwrite: a name taken meanwhile makes the download fail instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri ? uri : "");
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer data) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  finish(*static_cast<WebViewRecord*>(data), download, false);
}

// Also emitted after "failed", which has already told.
void on_finished(WebKitDownload* download, gpointer data) {
  if (!g_object_get_data(G_OBJECT(download), kFailedKey))
    finish(*static_cast<WebViewRecord*>(data), download, true);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
}

}  // namespace

void connect_downloads(WebViewRecord& record) {
  // One context per web view: every download of the context is this view's.
  g_signal_connect(record.context, "download-started", G_CALLBACK(on_download_started), &record);
}

}  // namespace zunelo::platform::gtk
