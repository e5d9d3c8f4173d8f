/*
 * Matches a URL against a pattern by parsing both and comparing them component by component, where
 * the first mismatch gives false. Scheme and host are lower-cased on both sides; port, path, query
 * and fragment are passed on as written.
 */
#include "bridge/acl/url_pattern.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <string>

#include "base/ascii.hpp"
#include "bridge/acl/glob.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

std::string_view path_or_root(std::string_view path) {
  return path.empty() ? "/" : path;
}

}  // namespace
}  // namespace detail

bool url_pattern_match(std::string_view pattern_text, std::string_view url_text) {
  const auto pattern = boost::urls::parse_uri(pattern_text);
  const auto url = boost::urls::parse_uri(url_text);
  if (!pattern || !url) return false;
  if (!glob_match(ascii_lower(pattern->scheme()), ascii_lower(url->scheme()))) return false;
  // Keeps "mailto:x", which has no authority, apart from URLs with a host.
  if (pattern->has_authority() != url->has_authority()) return false;
  if (!glob_match(ascii_lower(pattern->encoded_host()), ascii_lower(url->encoded_host()))) {
    return false;
  }
  // A pattern without a port matches only URLs that name none.
  if (!glob_match(pattern->port(), url->port())) return false;
  if (!glob_match(detail::path_or_root(pattern->encoded_path()),
                  detail::path_or_root(url->encoded_path()))) {
    return false;
  }
  // A pattern without a query accepts any query on the URL.
  if (pattern->has_query() && !glob_match(pattern->encoded_query(), url->encoded_query())) {
    return false;
  }
  if (pattern->has_fragment() &&
      !glob_match(pattern->encoded_fragment(), url->encoded_fragment())) {
    return false;
  }
  return true;
}

}  // namespace zunelo::bridge
