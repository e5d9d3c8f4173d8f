// Our own page, in Portuguese, in place of the engine's bare error text when the main frame of
// a web page cannot be loaded: no connection (name resolution, refused or dropped connection,
// timeout) or an untrusted certificate, which is never bypassed. It is loaded as alternate
// HTML at the failing address, so it is a document of that remote origin and gets no host
// command. The address is tried again from the page's button, when the network comes back, and
// otherwise after a back-off; the first load that reaches the server ends it.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/placeholders.hpp"
#include "base/retry.hpp"
#include "embedded/gtk_pages.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::platform::gtk {
namespace {

const char* problem_name(LoadProblem problem) {
  switch (problem) {
    case LoadProblem::Unreachable:
      return "unreachable";
    case LoadProblem::Untrusted:
      return "untrusted";
    case LoadProblem::Unresponsive:
      return "unresponsive";
  }
  return "unreachable";
}

std::string escaped(const std::string& text) {
  const GCharPtr markup(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return markup.get();
}

// The address as our page shows it: without the user name and password an address may carry
// (http://user:secret@host/). Retries still load the address itself.
std::string shown_address(const std::string& url) {
  const GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return {};  // the engine's own addresses always parse
  const GCharPtr text(g_uri_to_string_partial(uri.get(), G_URI_HIDE_USERINFO));
  return text ? text.get() : "";
}

// Filled in one pass: the address, which the page chose, is never read for placeholders.
Result<std::string> page_html(LoadProblem problem, const std::string& url, unsigned retry_seconds) {
  const FillValue values[] = {
      {"PROBLEM", problem_name(problem)},
      {"RETRY_SECONDS", std::to_string(retry_seconds)},
      {"URL", escaped(shown_address(url))},
  };
  return fill_placeholders(pages::problem_page_html, values);
}

void cancel_retry(WebViewRecord& record) {
  if (record.problem.timer) g_source_remove(record.problem.timer);
  record.problem.timer = 0;
}

void retry(WebViewRecord& record) {
  cancel_retry(record);
  if (record.view && !record.problem.url.empty())
    webkit_web_view_load_uri(record.view, record.problem.url.c_str());
}

gboolean on_retry_timer(WebViewRecord* record) {
  record->problem.timer = 0;
  retry(*record);
  return G_SOURCE_REMOVE;
}

// Only web pages get our page: other schemes (the app origin, files) keep the engine's
// handling, so that our page can never stand at an origin the bridge trusts.
bool is_web_address(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
}

// Whether our page is shown. It is not when its text cannot be filled: that is reported, and
// a failed load keeps the engine's own page.
bool show_page(WebViewRecord& record, LoadProblem problem, const std::string& url) {
  if (!record.view) return false;
  // A crashing page is not reloaded in a loop: only the button tries again.
  const bool retries = problem != LoadProblem::Unresponsive;
  const auto delay = retry_delay(record.problem.attempt);
  const auto seconds = retries ? static_cast<unsigned>(std::ceil(delay.count() / 1000.0)) : 0u;
  const auto html = page_html(problem, url, seconds);
  if (!html) {
    std::fprintf(stderr, "zunelo: our page for a failed load cannot be filled in: %s\n",
                 html.error().message.c_str());
    return false;
  }
  cancel_retry(record);
  record.problem.showing = problem;
  record.problem.url = url;
  if (retries) {
    ++record.problem.attempt;
    record.problem.timer = add_timeout(static_cast<guint>(delay.count()), on_retry_timer, &record);
  }
  record.problem.page_requested = true;
  // At a web address the page stands in that site's origin. Any other address (an app-origin
  // page that keeps crashing) is not even named to the engine, which would report it as the
  // page's frame URL: the page gets an opaque origin, never the app origin.
  const char* at = is_web_address(url.c_str()) ? url.c_str() : "about:blank";
  webkit_web_view_load_alternate_html(record.view, html->c_str(), at, at);
  return true;
}

// What a failed main-frame load means for the user; nothing when it is not a failure to reach
// the server: a stop, a new navigation, a download taking the response over.
std::optional<LoadProblem> problem_of(const GError* error) {
  if (!error) return std::nullopt;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
    return LoadProblem::Unreachable;
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return std::nullopt;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR)
    return std::nullopt;
  if (error->domain == G_TLS_ERROR) return LoadProblem::Untrusted;
  return LoadProblem::Unreachable;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                        WebViewRecord* record) {
  const auto problem = problem_of(error);
  if (!problem || !is_web_address(uri)) return FALSE;
  return show_page(*record, *problem, uri);
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                       WebViewRecord* record) {
  if (!is_web_address(uri)) return FALSE;
  return show_page(*record, LoadProblem::Untrusted, uri);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebViewRecord* record) {
  auto& state = record->problem;
  if (event == WEBKIT_LOAD_STARTED) {
    state.page_loading = state.page_requested;
    state.page_requested = false;
    // Another load is under way (a retry, a navigation): it decides what comes next.
    if (!state.page_loading) cancel_retry(*record);
  } else if (event == WEBKIT_LOAD_COMMITTED && !state.page_loading && state.showing) {
    // The server answered: the problem is over.
    state.showing.reset();
    state.attempt = 0;
  }
}

// The network came back (or changed): a page that could not connect tries again at once. An
// untrusted certificate waits for its back-off; a crashing page for the button.
void on_network_changed(GNetworkMonitor*, gboolean available, WebViewRecord* record) {
  if (!available || !record->view || record->problem.showing != LoadProblem::Unreachable ||
      webkit_web_view_is_loading(record->view))
    return;
  retry(*record);
}

void on_view_destroy(GtkWidget*, WebViewRecord* record) {
  cancel_retry(*record);
}

}  // namespace

void connect_problem_pages(WebViewRecord& record) {
  connect(record.view, "load-failed", on_load_failed, &record);
  connect(record.view, "load-failed-with-tls-errors", on_tls_failed, &record);
  connect(record.view, "load-changed", on_load_changed, &record);
  connect(record.view, "destroy", on_view_destroy, &record);
  connect_while(g_network_monitor_get_default(), "network-changed", on_network_changed, &record,
                record.view);
}

void show_problem_page(WebViewRecord& record, LoadProblem problem, const std::string& url) {
  show_page(record, problem, url);
}

void reload_page(WebViewRecord& record, bool bypass_cache) {
  if (!record.view) return;
  if (record.problem.showing)
    retry(record);
  else if (bypass_cache)
    webkit_web_view_reload_bypass_cache(record.view);
  else
    webkit_web_view_reload(record.view);
}

void GtkBackend::show_problem_page(WindowId id, LoadProblem problem, const std::string& url) {
  if (auto* webview = live_view(id)) gtk::show_problem_page(*webview, problem, url);
}

}  // namespace zunelo::platform::gtk
