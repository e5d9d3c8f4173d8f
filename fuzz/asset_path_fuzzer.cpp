// App-origin requests with a page-made URL: path extraction, decoding, key normalisation and
// the lookup with its fallbacks in the built-in asset table.

#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/app_origin/asset_path.hpp"
#include "bridge/app_origin/asset_serving.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

namespace {

// Applied to the key asset_key returns. Only "/" itself may end in a slash, so "/a/" fails; "/a/."
// fails as a . part, while "/.a" passes.
void check_key(const std::string& key) {
  fuzz::expect(!key.empty() && key.front() == '/', "a key starts with /");
  fuzz::expect(key == "/" || key.back() != '/', "a key has no trailing /");
  fuzz::expect(key.find("//") == std::string::npos, "a key has no empty part");
  fuzz::expect(key.find('\\') == std::string::npos, "a key has no backslash");
  fuzz::expect(key.find("/./") == std::string::npos && !key.ends_with("/."), "a key has no . part");
}

}  // namespace

// The order of the Consume calls decides which bytes become which option, so reordering them
// changes what saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  bridge::ServeOptions options;
  options.style = input.ConsumeBool() ? bridge::UrlStyle::HttpHost : bridge::UrlStyle::CustomScheme;
  options.scheme = input.ConsumeBool() ? "https" : "http";
  options.window_origin = "zunelo://localhost";
  if (input.ConsumeBool()) {
    options.csp =
        bridge::CspSettings{input.ConsumeRandomLengthString(64), false, [] { return 7u; }};
  }
  // Taken last, since it uses up everything left; with no bytes remaining the URL is empty.
  const std::string url = input.ConsumeRemainingBytesAsString();

  const std::string path = bridge::app_request_path(url, options);
  const std::string working = bridge::working_path(path);
  check_key(bridge::asset_key(working));

  // Starts again from the raw URL, not from the key checked above. A 404 for an unknown file would
  // fail the next check.
  const auto response = bridge::serve_app_request(bridge::embedded_assets(), url, options);
  fuzz::expect(response.status == 200 || response.status == 500, "status is 200 or 500");
  return 0;
}
