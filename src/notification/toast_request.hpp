#pragma once
// What the desktop notification gets from a toast document: the document is loaded with
// libxml2 (standing in for the toast's own XML loader) and read back, so a document that
// loader would refuse shows nothing here either.

#include <string_view>

#include "base/result.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::notification {

// Summary = text element 1, body = text element 3, desktop entry = `aumid` (who sends it is the
// application's to say);
// sound from the audio element: silent → Silent, a named sound → Named with its XDG sound
// name, no audio element → Default. Fails when libxml2 rejects the text or it is not a toast.
Result<platform::NotifyRequest> notify_request_from_document(std::string_view document,
                                                             std::string_view aumid);

// XDG sound-theme name for a toast sound name ("Mail" → "message-new-email"); empty when the
// name is not one of the 25.
std::string_view xdg_sound_name(std::string_view toast_sound);

}  // namespace zunelo::notification
