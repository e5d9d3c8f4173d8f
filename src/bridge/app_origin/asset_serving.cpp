/*
 * Answers an app-origin request: the URL is reduced to a path, the path is looked up in the asset
 * table, and the outcome becomes a response. Both URL styles are first brought to the
 * custom-scheme form, so one prefix test serves them.
 */
#include "bridge/app_origin/asset_serving.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

// `from` must not be empty, or the search would never advance. Inserted text is not searched
// again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;
       start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace
}  // namespace detail

std::string app_request_path(std::string_view url, const ServeOptions& options) {
  std::string text(url);
  if (options.style == UrlStyle::HttpHost && !options.protocol.empty()) {
    text = detail::replace_all(text, options.scheme + "://" + options.protocol + ".",
                               options.protocol + "://");
  }
  if (std::size_t cut = text.find_first_of("?#"); cut != std::string::npos) text.resize(cut);
  const std::string prefix = options.protocol + "://localhost";
  // An empty path turns into "index.html" in working_path, so the lookup then starts at the index
  // page.
  if (!text.starts_with(prefix)) return {};
  return text.substr(prefix.size());
}

platform::SchemeResponse serve_app_request(const AssetTable& table, std::string_view url,
                                           const ServeOptions& options) {
  auto asset = get_asset(table, app_request_path(url, options), options.csp, options.debug_log);
  platform::SchemeResponse response;
  if (!asset) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", options.window_origin}};
    response.body = std::move(asset).error().message;
    return response;
  }
  response.status = 200;
  response.headers = {{"Content-Type", asset->mime_type},
                      {"Access-Control-Allow-Origin", options.window_origin}};
  if (asset->csp_header)
    response.headers.emplace_back("Content-Security-Policy", *asset->csp_header);
  response.body = std::move(asset->bytes);
  return response;
}

}  // namespace zunelo::bridge
