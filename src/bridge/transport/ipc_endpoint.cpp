#include "bridge/transport/ipc_endpoint.hpp"

#include <boost/url/parse.hpp>
#include <utility>

#include "base/utf8.hpp"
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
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

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A callback-id or error-id header, checked in the fixed order of texts.
Result<std::uint32_t> id_header(const platform::Headers& headers, std::string_view name,
                                std::string_view role) {
  const std::string* value = find_header(headers, name);
  if (!value) return fail("missing {} header", name);
  if (!is_header_text(*value)) {
    return fail("{} {} header value must be a string", names::kHeaderPrefix, role);
  }
  auto id = parse_u32_decimal(*value);
  if (!id) return fail("{} {} header value must be a numeric string", names::kHeaderPrefix, role);
  return *id;
}

}  // namespace

namespace detail {

std::string command_from_url(std::string_view url) {
  std::string_view path = encoded_path(url);
  if (!path.empty()) path.remove_prefix(1);
  return utf8_lossy(percent_decode(path));
}

Result<IpcCall> parse_ipc_request(const platform::SchemeRequest& request) {
  IpcCall call;
  const auto& headers = request.headers;
  call.request.command = command_from_url(request.url);

  const std::string* content_type_header = find_header(headers, "Content-Type");
  const std::string content_type = content_type_header && is_header_text(*content_type_header)
                                       ? *content_type_header
                                       : std::string(kOctetStream);
  if (!is_valid_mime_type(content_type)) return fail("unknown content type");

  const std::string* key = find_header(headers, names::kInvokeKeyHeader);
  if (!key) return fail("missing {} header", names::kInvokeKeyHeader);
  if (!is_header_text(*key)) {
    return fail("{} invoke key header value must be a string", names::kHeaderPrefix);
  }
  call.request.invoke_key = *key;

  const std::string* origin = find_header(headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_header_text(*origin)) return fail("Origin header value must be a string");
  // An opaque origin arrives as "null", which is no URL.
  if (!boost::urls::parse_uri(*origin)) return fail("Origin header is not a valid URL");
  call.request.page_url = *origin;

  auto callback = id_header(headers, names::kCallbackHeader, "callback");
  if (!callback) return std::move(callback).error();
  call.callback = *callback;
  auto error = id_header(headers, names::kErrorHeader, "error");
  if (!error) return std::move(error).error();
  call.error = *error;

  // Parameters, even a charset, are not accepted: the transport never sends them.
  const std::string_view essence = trim(content_type);
  if (iequals_ascii(essence, kOctetStream)) {
    call.request.body = Bytes{request.body};
  } else if (iequals_ascii(essence, kJson)) {
    if (request.body.empty()) {
      call.request.body = boost::json::object();
    } else {
      auto json = parse_json(request.body);
      if (!json) return std::move(json).error();
      call.request.body = std::move(json).value();
    }
  } else {
    return fail("content type {} is not implemented", content_type);
  }
  call.request.headers = headers;
  return call;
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

}  // namespace detail

void handle_ipc_request(const BridgeHost& host, const platform::SchemeRequest& request,
                        std::optional<WebviewRef> webview, platform::SchemeResponder respond) {
  if (request.method == "OPTIONS") {
    platform::SchemeResponse preflight{200, {}, {}};
    add_cors_headers(preflight.headers);
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    respond(std::move(preflight));
    return;
  }
  if (request.method != "POST") {
    respond(plain_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (!webview) {
    respond(plain_response(500, "failed to acquire webview reference"));
    return;
  }
  auto call = detail::parse_ipc_request(request);
  if (!call) {
    respond(plain_response(500, call.error().message));
    return;
  }
  dispatch(host, std::move(call->request), std::move(*webview),
           [respond = std::move(respond)](InvokeResponse response) {
             respond(detail::ipc_response(std::move(response)));
           });
}

}  // namespace zunelo::bridge
