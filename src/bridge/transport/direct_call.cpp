/*
 * Maps a call frame to the POST request that gets served, and the response to the kind and body of
 * the answer frame. The channels' thread calls direct_request before serving and closes the
 * channel when it yields nothing; the responder calls direct_answer on whatever thread it runs on.
 * Neither keeps state.
 */
#include "bridge/transport/direct_call.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <string_view>
#include <utility>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "base/utf8.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/header_fields.hpp"

namespace zunelo::bridge {

std::optional<platform::SchemeRequest> direct_request(direct::CallFrame call) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/" + percent_encode(call.command);
  std::string_view head = call.head;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // A last line without "\r\n" takes all the rest, and a head ending in "\r\n" leaves nothing
    // more to read. An empty line in between has no colon, so it refuses the whole call.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    if (iequals_ascii(name, "Origin")) continue;
    request.headers.emplace_back(name, trim_blanks(line.substr(colon + 1)));
  }
  request.headers.emplace_back("Origin", std::move(call.origin));
  request.body = std::move(call.body);
  return request;
}

DirectAnswer direct_answer(platform::SchemeResponse response) {
  using direct::AnswerKind;
  if (response.status == 204) return {AnswerKind::Dropped, {}};
  if (response.status != 200) {
    return {AnswerKind::Error,
            boost::json::serialize(boost::json::string_view(utf8_lossy(response.body)))};
  }
  const std::string* outcome = find_header(response.headers, names::kResponseHeader);
  // A 200 without the header, or with a value other than "ok", is an error whose body goes on
  // unchanged, not wrapped in a JSON string as above.
  if (!outcome || *outcome != "ok") return {AnswerKind::Error, std::move(response.body)};
  const std::string* type = find_header(response.headers, "Content-Type");
  const bool json = type && *type == "application/json";
  return {json ? AnswerKind::Json : AnswerKind::Bytes, std::move(response.body)};
}

}  // namespace zunelo::bridge
