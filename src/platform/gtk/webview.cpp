// The web view filling a window: engine context rooted in the data folder, page scripts,
// custom schemes, and the engine's requests answered through WebViewEvents.

#include "platform/webview.hpp"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/gtk/backend.hpp"
#include "platform/window.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kMessageName = "zunelo-post";
constexpr const char* kAnswerName = "zunelo-answer";
constexpr const char* kDirectName = "zunelo-direct";
constexpr const char* kSpellingName = "zunelo-spelling";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, WebViewRecord* record) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (record->events.navigation && !record->events.navigation(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // New windows are answered as handled with no window: nothing opens, the page stays.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: the engine's own handling (display or download)
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_view_destroy(GtkWidget*, WebViewRecord* record) {
  record->view = nullptr;
}

void on_frame_destroy(GtkWidget*, WebViewRecord* record) {
  record->frame = nullptr;
  record->find = {};
}

gboolean on_enter_fullscreen(WebKitWebView*, WebViewRecord* record) {
  record->backend->set_fullscreen(record->window, true);
  return FALSE;
}

gboolean on_leave_fullscreen(WebKitWebView*, WebViewRecord* record) {
  record->backend->set_fullscreen(record->window, false);
  return FALSE;
}

// A web process showing the view asks for a direct channel. One end of a new socket pair goes
// to the host, the other back to the web process with the reply; it is this view's, whatever
// the web process says. No hook, or no pair to be had: a reply without a descriptor, and the
// web process's pages use the other paths.
void answer_direct_request(WebKitUserMessage* message, WebViewRecord* record) {
  GObjectPtr<GUnixFDList> fds;
  int pair[2];
  if (record->events.direct_channel &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    fds.reset(g_unix_fd_list_new_from_array(&pair[1], 1));  // the list owns that end
    record->events.direct_channel(pair[0]);
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(kDirectName, nullptr, fds.get()));
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, WebViewRecord* record) {
  if (g_strcmp0(webkit_user_message_get_name(message), kDirectName) == 0) {
    answer_direct_request(message, record);
    return TRUE;
  }
  // A page focused a text field: the dictionaries load now, once, and not at start.
  if (g_strcmp0(webkit_user_message_get_name(message), kSpellingName) == 0) {
    if (!record->spelling_on && record->context) {
      record->spelling_on = true;
      check_spelling(record->context.get(), record->spec.spelling_languages);
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sst)"))) return TRUE;
  const char* uri = nullptr;
  const char* text = nullptr;
  guint64 id = 0;
  g_variant_get(params, "(&s&st)", &uri, &text, &id);
  // The web process runs the answer in the frame that posted, if it still shows that document.
  auto reply = [backend = record->backend, window = record->window, id](const std::string& script) {
    WebViewRecord* live = backend->live_view(window);
    if (!live) return;
    GVariant* answer = g_variant_new("(ts)", id, script.c_str());
    webkit_web_view_send_message_to_page(live->view, webkit_user_message_new(kAnswerName, answer),
                                         nullptr, nullptr, nullptr);
  };
  if (record->events.message) record->events.message(uri, text, std::move(reply));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WebViewRecord* record) {
  if (!record->events.load) return;
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      record->events.load(LoadEvent::Started, uri ? uri : "");
      break;
    case WEBKIT_LOAD_COMMITTED:
      record->events.load(LoadEvent::Committed, uri ? uri : "");
      break;
    case WEBKIT_LOAD_FINISHED:
      record->events.load(LoadEvent::Finished, uri ? uri : "");
      break;
    default:
      break;
  }
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, WebViewRecord* record) {
  if (record->events.focus_changed) record->events.focus_changed(event->in);
  return FALSE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                           WebViewRecord* record) {
  if (record->events.web_process_terminated) record->events.web_process_terminated();
}

std::unique_ptr<WebViewRecord> new_record(const WindowRecord& window, WebViewSpec spec,
                                          WebViewEvents events) {
  auto record = std::make_unique<WebViewRecord>();
  record->backend = window.backend;
  record->window = window.id;
  record->spec = std::move(spec);
  record->events = std::move(events);
  return record;
}

// Site data and cache in the data folder (none kept when incognito), through the proxy if one
// is set.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const WebViewSpec& spec) {
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (spec.incognito) {
    manager.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string cache = spec.data_dir + "/cache";
    manager.reset(webkit_website_data_manager_new("base-data-directory", spec.data_dir.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr));
  }
  if (spec.proxy_url) {
    const GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> proxy(
        webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr));
    webkit_website_data_manager_set_network_proxy_settings(
        manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
  }
  return manager;
}

// The view's own engine context, rooted in the data folder, with our web-process extension
// and the page language. Spell checking starts when a page first focuses a text field.
void make_context(WebViewRecord& record) {
  const WebViewSpec& spec = record.spec;
  // The context keeps a reference of its own to the data manager.
  record.context.reset(
      webkit_web_context_new_with_website_data_manager(make_data_manager(spec).get()));
  WebKitWebContext* context = record.context.get();
  if (!spec.incognito) {
    // Cookies live in the data folder so that the login survives a restart.
    const std::string cookies = spec.data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (spec.sandbox) enable_sandbox(context);
  const std::string extensions = record.backend->module_dir() + "/webext";
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  if (!spec.language.empty()) {
    const gchar* languages[] = {spec.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
}

// The schemes the host serves, on the view's context.
void register_schemes(WebViewRecord& record) {
  for (const auto& scheme : record.spec.schemes) register_scheme(record, scheme.name);
}

// Our scripts, at the start of every document in every frame.
GObjectPtr<WebKitUserContentManager> user_content(const WebViewSpec& spec) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const auto& source : spec.user_scripts) {
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  return content;
}

GObjectPtr<WebKitSettings> view_settings(const WebViewSpec& spec) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_javascript(settings.get(), spec.javascript);
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());
  // The host forgets a document's event listeners when it is left; one brought back from the
  // back-forward cache would believe it still listens. Every document shown is a fresh one
  // that registers its own.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  return settings;
}

GObjectPtr<WebKitWebsitePolicies> website_policies(const WebViewSpec& spec) {
  return GObjectPtr<WebKitWebsitePolicies>(webkit_website_policies_new_with_policies(
      "autoplay", spec.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
      nullptr));
}

void make_view(WebViewRecord& record, WebKitSettings* settings, WebKitUserContentManager* content,
               WebKitWebsitePolicies* policies) {
  record.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", record.context.get(), "settings", settings,
                   "user-content-manager", content, "website-policies", policies, nullptr));
}

void connect_view_signals(WebViewRecord& record) {
  WebKitWebView* view = record.view;
  connect(view, "decide-policy", on_decide_policy, &record);
  connect(view, "create", on_create);
  // No "close" handler: window.close() from the page is ignored, as browsers ignore it for a
  // window no script opened, and the page keeps working. The engine lets a page ask to close a
  // window whose history holds one entry (the first page, or one reached by location.replace);
  // a window without its page could not be brought back.
  connect(view, "destroy", on_view_destroy, &record);
  connect(view, "enter-fullscreen", on_enter_fullscreen, &record);
  connect(view, "leave-fullscreen", on_leave_fullscreen, &record);
  connect(view, "user-message-received", on_user_message, &record);
  connect(view, "load-changed", on_load_changed, &record);
  connect(view, "focus-in-event", on_focus, &record);
  connect(view, "focus-out-event", on_focus, &record);
  connect(view, "web-process-terminated", on_process_terminated, &record);
}

// Each feature connects what it needs, in its own file.
void connect_features(WebViewRecord& record, GtkWindow* window) {
  if (record.spec.drag_drop) connect_drag_signals(record);
  connect_printing(record);
  connect_problem_pages(record);
  connect_downloads(record);
  connect_media(record);
  connect_shortcuts(record, window);
  connect_context_menu(record);
}

// The page fills the window; the find bar floats over it when open.
void put_in_window(WebViewRecord& record, const WindowRecord& window) {
  record.frame = gtk_overlay_new();
  connect(record.frame, "destroy", on_frame_destroy, &record);
  gtk_container_add(GTK_CONTAINER(record.frame), GTK_WIDGET(record.view));
  gtk_container_add(GTK_CONTAINER(window.window), record.frame);
  // Where GTK draws the title bar, the minimum is the content's (monitor_fit.cpp).
  if (window.content_minimum)
    gtk_widget_set_size_request(record.frame, window.content_minimum->first,
                                window.content_minimum->second);
  gtk_widget_show(GTK_WIDGET(record.view));
  gtk_widget_show(record.frame);
}

void load_first_page(const WebViewRecord& record) {
  webkit_web_view_load_uri(record.view, record.spec.url.c_str());
  if (record.spec.focus) gtk_widget_grab_focus(GTK_WIDGET(record.view));
}

}  // namespace

Result<void> build_webview(WindowRecord& window, WebViewSpec spec, WebViewEvents events) {
  std::unique_ptr<WebViewRecord> owned = new_record(window, std::move(spec), std::move(events));
  WebViewRecord& record = *owned;
  make_context(record);
  register_schemes(record);
  const GObjectPtr<WebKitUserContentManager> content = user_content(record.spec);
  follow_color_scheme(record);
  const GObjectPtr<WebKitSettings> settings = view_settings(record.spec);
  const GObjectPtr<WebKitWebsitePolicies> policies = website_policies(record.spec);
  make_view(record, settings.get(), content.get(), policies.get());
  hold_first_draw(record.view);
  connect_view_signals(record);
  connect_features(record, window.window);
  put_in_window(record, window);
  window.webview = std::move(owned);
  load_first_page(record);
  return {};
}

Result<void> GtkBackend::create_webview(WindowId id, WebViewSpec spec, WebViewEvents events) {
  auto* window = live_window(id);
  if (!window) return fail("window not found");
  if (window->webview) return fail("the window already has a web view");
  return build_webview(*window, std::move(spec), std::move(events));
}

}  // namespace zunelo::platform::gtk
