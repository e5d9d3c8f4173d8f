// The web view filling a window: engine context rooted in the data folder, page scripts,
// custom schemes, and the engine's requests answered through WebViewEvents.

#include <string>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kMessageName = "zunelo-post";
constexpr const char* kAnswerName = "zunelo-answer";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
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

void on_view_destroy(GtkWidget*, gpointer data) {
  static_cast<WebViewRecord*>(data)->view = nullptr;
}

void on_frame_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  record->frame = nullptr;
  record->find = {};
}

gboolean on_enter_fullscreen(WebKitWebView*, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  record->backend->set_fullscreen(record->window, true);
  return FALSE;
}

gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  record->backend->set_fullscreen(record->window, false);
  return FALSE;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sst)"))) return TRUE;
  const char* uri = nullptr;
  const char* text = nullptr;
  guint64 id = 0;
  g_variant_get(params, "(&s&st)", &uri, &text, &id);
  // The web process runs the answer in the frame that posted, if it still shows that document.
  auto reply = [backend = record->backend, window = record->window, id](const std::string& script) {
    WindowRecord* found = backend->find(window);
    if (!found || !found->webview || !found->webview->view) return;
    GVariant* answer = g_variant_new("(ts)", id, script.c_str());
    webkit_web_view_send_message_to_page(found->webview->view,
                                         webkit_user_message_new(kAnswerName, answer), nullptr,
                                         nullptr, nullptr);
  };
  if (record->events.message) record->events.message(uri, text, std::move(reply));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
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

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  if (record->events.focus_changed) record->events.focus_changed(event->in);
  return FALSE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* record = static_cast<WebViewRecord*>(data);
  if (record->events.web_process_terminated) record->events.web_process_terminated();
}

WebKitWebsiteDataManager* make_data_manager(const WebViewSpec& spec) {
  if (spec.incognito) return webkit_website_data_manager_new_ephemeral();
  const std::string cache = spec.data_dir + "/cache";
  return webkit_website_data_manager_new("base-data-directory", spec.data_dir.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

}  // namespace

Result<void> build_webview(WindowRecord& window, WebViewSpec spec, WebViewEvents events) {
  auto record = std::make_unique<WebViewRecord>();
  record->backend = window.backend;
  record->window = window.id;
  record->spec = std::move(spec);
  record->events = std::move(events);
  const WebViewSpec& s = record->spec;

  WebKitWebsiteDataManager* manager = make_data_manager(s);
  if (s.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(s.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  record->context = context;
  if (!s.incognito) {
    // Cookies live in the data folder so that the login survives a restart.
    const std::string cookies = s.data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  const std::string extensions = window.backend->module_dir() + "/webext";
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  if (!s.language.empty()) {
    const gchar* languages[] = {s.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
  check_spelling(context, s.spelling_languages);
  for (const auto& scheme : s.schemes) register_scheme(*record, scheme.name);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : s.user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  follow_color_scheme(*record);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, s.javascript);
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // The host forgets a document's event listeners when it is left; one brought back from the
  // back-forward cache would believe it still listens. Every document shown is a fresh one
  // that registers its own.
  webkit_settings_set_enable_page_cache(settings, FALSE);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", s.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
      nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, "user-content-manager", content,
                                            "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(policies);
  g_object_unref(manager);
  record->view = view;

  WebViewRecord* raw = record.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
  // No "close" handler: window.close() from the page is ignored, as browsers ignore it for a
  // window no script opened, and the page keeps working. The engine lets a page ask to close a
  // window whose history holds one entry (the first page, or one reached by location.replace);
  // a window without its page could not be brought back.
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), raw);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), raw);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), raw);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), raw);
  if (raw->spec.drag_drop) connect_drag_signals(*raw);
  connect_printing(*raw);
  connect_problem_pages(*raw);
  connect_downloads(*raw);
  connect_media(*raw);
  connect_shortcuts(*raw, window.window);
  connect_context_menu(*raw);

  // The page fills the window; the find bar floats over it when open.
  raw->frame = gtk_overlay_new();
  g_signal_connect(raw->frame, "destroy", G_CALLBACK(on_frame_destroy), raw);
  gtk_container_add(GTK_CONTAINER(raw->frame), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window.window), raw->frame);
  // Where GTK draws the title bar, the minimum is the content's (see create_window).
  if (window.content_minimum)
    gtk_widget_set_size_request(raw->frame, window.content_minimum->first,
                                window.content_minimum->second);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(raw->frame);
  window.webview = std::move(record);
  webkit_web_view_load_uri(view, raw->spec.url.c_str());
  if (raw->spec.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return {};
}

Result<void> GtkBackend::create_webview(WindowId id, WebViewSpec spec, WebViewEvents events) {
  auto* window = find(id);
  if (!window || !window->window) return fail("window not found");
  if (window->webview) return fail("the window already has a web view");
  return build_webview(*window, std::move(spec), std::move(events));
}

}  // namespace zunelo::platform::gtk
