// The engine's media path, where the shell can mend it: a script at the start of every
// document, in the pages' own world (it must wrap the play() pages call), that plays a sound
// loaded ahead on time; media_start.js says why and what pages see of it.

#include <string>

#include "embedded/gtk_pages.hpp"
#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {

void connect_media(WebViewRecord& record) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(record.view);
  const std::string source(pages::media_start_js);
  const GOwned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace zunelo::platform::gtk
