// Cost of answering one request to the app origin from the compressed asset table: path
// handling, Brotli decompression (nothing is cached), content-type sniffing and the headers.
// Items per second are requests per second; the time per iteration is the latency of one.

#include <benchmark/benchmark.h>

#include <string>

#include "app/config.hpp"
#include "bridge/app_origin/asset_serving.hpp"
#include "bridge/app_origin/assets.hpp"
#include "bridge/app_origin/window_origin.hpp"

namespace {

using namespace zunelo;

bridge::ServeOptions main_window_options() {
  bridge::ServeOptions options;
  options.style = bridge::UrlStyle::CustomScheme;
  options.window_origin = bridge::window_origin(app::kMerchantLoginUrl, false);
  return options;
}

void serve(benchmark::State& state, const char* url) {
  const auto& table = bridge::embedded_assets();
  const auto options = main_window_options();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = bridge::serve_app_request(table, url, options);
    if (response.status != 200) {
      state.SkipWithError("not served");
      return;
    }
    bytes += response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK_CAPTURE(serve, index_html, "zunelo://localhost/index.html");
BENCHMARK_CAPTURE(serve, module_script, "zunelo://localhost/assets/index-DdG3jFR9.js");
BENCHMARK_CAPTURE(serve, style_sheet, "zunelo://localhost/assets/index-pSGieOOU.css");
// A path naming no file ends at the page after three failed lookups.
BENCHMARK_CAPTURE(serve, missing_to_index, "zunelo://localhost/missing");

}  // namespace
