// The engine's spell checker (Enchant, with the dictionaries the system has) for text fields;
// its suggestions head the context menu of a misspelt word.

#include <algorithm>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {

void check_spelling(WebKitWebContext* context, const std::vector<std::string>& languages) {
  webkit_web_context_set_spell_checking_enabled(context, !languages.empty());
  if (languages.empty()) return;
  // Enchant names dictionaries "pt_BR" where the tag says "pt-BR".
  std::vector<std::string> names;
  for (std::string name : languages) {
    std::replace(name.begin(), name.end(), '-', '_');
    names.push_back(std::move(name));
  }
  std::vector<const gchar*> list;
  for (const auto& name : names) list.push_back(name.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace zunelo::platform::gtk
