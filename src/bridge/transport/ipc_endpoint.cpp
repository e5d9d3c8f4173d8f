#include "bridge/transport/ipc_endpoint.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/header_fields.hpp"
#include "bridge/transport/json_text.hpp"

namespace zunelo::bridge {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

void add_cors_headers(platform::Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", names::kResponseHeader);
}

platform::SchemeResponse plain_response(int status, std::string body) {
  platform::SchemeResponse response{status, {}, std::move(body)};
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors_headers(response.headers);
  return response;
}

// The still-encoded path. The engine hands over well-formed URLs; for anything else the path
// is what follows the authority, up to a query or fragment.
std::string_view encoded_path(std::string_view url) {
  if (auto parsed = boost::urls::parse_uri_reference(url)) return parsed->encoded_path();
  std::string_view rest = url;
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    rest.remove_prefix(std::min(rest.find('/'), rest.size()));
  }
  return rest.substr(0, rest.find_first_of("?#"));
}

// A callback-id or error-id header, checked in the fixed order of texts.
Result<std::uint32_t> id_header(const platform::Headers& headers, std::string_view name,
                                std::string_view role) {
  const std::string* value = find_header(headers, name);
  if (!value) return fail(refusal::missing_header(name));
  if (!is_header_text(*value)) return fail(refusal::header_not_text(role));
  auto id = parse_u32_decimal(*value);
  if (!id) return fail(refusal::header_not_number(role));
  return *id;
}

}  // namespace

namespace detail {

std::string command_from_url(std::string_view url) {
  std::string_view path = encoded_path(url);
  if (!path.empty()) path.remove_prefix(1);
  return percent_decode_lossy(path);
}

Result<std::pair<IpcCall, BodyKind>> parse_ipc_head(const platform::SchemeRequest& request) {
  IpcCall call;
  const auto& headers = request.headers;
  call.request.command = command_from_url(request.url);

  const std::string* content_type_header = find_header(headers, "Content-Type");
  const std::string content_type = content_type_header && is_header_text(*content_type_header)
                                       ? *content_type_header
                                       : std::string(kOctetStream);
  if (!is_valid_mime_type(content_type)) return fail(refusal::unknown_content_type());

  const std::string* key = find_header(headers, names::kInvokeKeyHeader);
  if (!key) return fail(refusal::missing_header(names::kInvokeKeyHeader));
  if (!is_header_text(*key)) return fail(refusal::header_not_text("invoke key"));
  call.request.invoke_key = *key;

  const std::string* origin = find_header(headers, "Origin");
  if (!origin) return fail(refusal::missing_header("Origin"));
  if (!is_header_text(*origin)) return fail(refusal::origin_not_text());
  // An opaque origin arrives as "null", which is no URL.
  if (!boost::urls::parse_uri(*origin)) return fail(refusal::origin_not_url());
  call.request.page_url = *origin;

  auto callback = id_header(headers, names::kCallbackHeader, "callback");
  if (!callback) return std::move(callback).error();
  call.callback = *callback;
  auto error = id_header(headers, names::kErrorHeader, "error");
  if (!error) return std::move(error).error();
  call.error = *error;

  // Parameters, even a charset, are not accepted: the transport never sends them.
  const std::string_view essence = trim_blanks(content_type);
  BodyKind kind;
  if (iequals_ascii(essence, kOctetStream)) {
    kind = BodyKind::Bytes;
  } else if (iequals_ascii(essence, kJson)) {
    kind = BodyKind::Json;
  } else {
    return fail(refusal::content_type_not_implemented(content_type));
  }
  // Part of reading the body: a longer one was never read to the end, and one cut short by a
  // failed read is not taken for the whole.
  if (request.body_too_long) return fail(refusal::body_too_long(kMaxCallBody));
  if (request.body_unreadable) return fail(refusal::body_unreadable());
  call.request.headers = headers;
  return std::pair{std::move(call), kind};
}

Result<Body> decode_ipc_body(BodyKind kind, std::string body) {
  if (kind == BodyKind::Bytes) return Body{Bytes{std::move(body)}};
  if (body.empty()) return Body{boost::json::object()};
  auto json = parse_json(body);
  if (!json) return std::move(json).error();
  return Body{std::move(json).value()};
}

Result<IpcCall> parse_ipc_request(const platform::SchemeRequest& request) {
  auto head = parse_ipc_head(request);
  if (!head) return std::move(head).error();
  auto body = decode_ipc_body(head->second, request.body);
  if (!body) return std::move(body).error();
  head->first.request.body = std::move(body).value();
  return std::move(head->first);
}

platform::SchemeResponse ipc_response(InvokeResponse response) {
  platform::SchemeResponse out{200, {}, std::move(response.data)};
  const bool bytes = response.kind == InvokeResponse::Kind::Bytes;
  const bool ok = response.kind != InvokeResponse::Kind::Error;
  out.headers.emplace_back("Content-Type", bytes ? kOctetStream : kJson);
  out.headers.emplace_back(names::kResponseHeader, ok ? "ok" : "error");
  add_cors_headers(out.headers);
  return out;
}

platform::SchemeResponse dropped_response() {
  platform::SchemeResponse out{204, {}, {}};
  add_cors_headers(out.headers);
  return out;
}

}  // namespace detail

namespace {

// A call whose body is decoded off the loop thread: what it needs there and back.
struct Decoding {
  detail::IpcCall call;
  detail::BodyKind kind;
  CheckedCall checked;
  std::string body;
  Result<Body> decoded = fail("");
};

// The body as the checks need it: decoded for a handler; for a call dropped or refused
// whatever its arguments, only checked, since a malformed body is answered first.
Result<Body> decode_for(const CheckedCall& checked, detail::BodyKind kind, std::string body) {
  if (checked.verdict == CheckedCall::Verdict::Handled) {
    return detail::decode_ipc_body(kind, std::move(body));
  }
  if (kind == detail::BodyKind::Json && !body.empty()) {
    if (auto valid = check_json(body); !valid) return std::move(valid).error();
  }
  return Body{Bytes{}};
}

}  // namespace

IpcEndpoint::IpcEndpoint(const BridgeHost& host, Offload offload)
    : host_(host), offload_(std::move(offload)) {}

namespace {

// What the method, the headers and the calling web view alone decide, in the order of the
// checks; the head of a call that goes on to its body.
std::variant<platform::SchemeResponse, std::pair<detail::IpcCall, detail::BodyKind>> answer_head(
    const platform::SchemeRequest& request, bool webview_alive) {
  if (request.method == "OPTIONS") {
    platform::SchemeResponse preflight{200, {}, {}};
    add_cors_headers(preflight.headers);
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return preflight;
  }
  if (request.method != "POST") return plain_response(405, refusal::method_not_allowed());
  if (!webview_alive) return plain_response(500, refusal::webview_gone());
  auto head = detail::parse_ipc_head(request);
  if (!head) return plain_response(500, head.error().message);
  return std::move(head).value();
}

}  // namespace

std::optional<platform::SchemeResponse> IpcEndpoint::screen(
    const platform::SchemeRequest& head, const std::optional<WebviewRef>& webview) const {
  auto answered = answer_head(head, webview.has_value());
  if (auto* response = std::get_if<platform::SchemeResponse>(&answered)) return *response;
  // A call without the key goes nowhere whatever its body: it is let go unread, so that a page
  // that does not hold the key never has the engine read a body for it.
  const auto& call = std::get<1>(answered).first;
  if (check_call(host_, call.request, *webview).verdict != CheckedCall::Verdict::Dropped)
    return std::nullopt;
  note_dropped(host_);
  return detail::dropped_response();
}

void IpcEndpoint::handle(platform::SchemeRequest request, std::optional<WebviewRef> webview,
                         platform::SchemeResponder respond) {
  auto answered = answer_head(request, webview.has_value());
  if (auto* response = std::get_if<platform::SchemeResponse>(&answered)) {
    respond(std::move(*response));
    return;
  }
  auto head = std::get<1>(std::move(answered));
  auto job = std::make_shared<Decoding>();
  std::tie(job->call, job->kind) = std::move(head);
  // Decided before the body is looked at: a call that goes nowhere needs no arguments.
  job->checked = check_call(host_, job->call.request, *webview);
  job->body = std::move(request.body);
  // Calls keep their order within one document.
  const std::string document = webview->webview_label + '\n' + job->call.request.page_url;
  auto work = [job] {
    job->decoded = decode_for(job->checked, job->kind, std::move(job->body));
    job->body = std::string();
  };
  auto answer = [job, host = &host_, webview = std::move(*webview),
                 respond = std::move(respond)]() mutable {
    if (!job->decoded) return respond(plain_response(500, job->decoded.error().message));
    if (job->checked.verdict == CheckedCall::Verdict::Dropped) {
      note_dropped(*host);
      return respond(detail::dropped_response());
    }
    job->call.request.body = std::move(job->decoded).value();
    run_call(
        std::move(job->checked), std::move(job->call.request), std::move(webview),
        [respond](InvokeResponse response) { respond(detail::ipc_response(std::move(response))); });
  };

  if (!offload_ || job->body.size() <= kInlineDecodeLimit) {
    auto run = [work = std::move(work), answer = std::move(answer)]() mutable {
      work();
      answer();
    };
    order_->run_in_order(document, std::move(run));
    return;
  }
  auto turn = order_->enter(document);
  offload_(std::move(work), [order = order_, turn, answer = std::move(answer)]() mutable {
    order->ready(turn, std::move(answer));
  });
}

void handle_ipc_request(const BridgeHost& host, platform::SchemeRequest request,
                        std::optional<WebviewRef> webview, platform::SchemeResponder respond) {
  IpcEndpoint(host).handle(std::move(request), std::move(webview), std::move(respond));
}

}  // namespace zunelo::bridge
