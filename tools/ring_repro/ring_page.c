// ring-page URL: a GtkWindow with a WebKitWebView that may autoplay, loading URL, and nothing
// else. Prints every title the page sets, stamped with the wall clock, so that a page can
// report when it called play() (see ring.html).

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_title(WebKitWebView* view, GParamSpec* spec, gpointer data) {
  (void)spec;
  (void)data;
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) {
    printf("%.3f %s\n", g_get_real_time() / 1e6, title);
    fflush(stdout);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: ring-page URL\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, NULL));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
