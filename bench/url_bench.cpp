// Parses every input of the web-platform-tests URL table, each against its base when it has one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/url/url.h"

namespace {

// A table entry. `base` stays empty when the entry has no base or its base does not parse.
struct Input {
  std::string text;
  std::optional<url::Url> base;
};

std::vector<Input> load_inputs() {
  // The path joins the compile-time VELARIND_SHARED_DIR with the file name. A missing file returns
  // no inputs, and each benchmark then reports an error and skips.
  std::ifstream in(VELARIND_SHARED_DIR "/url-tests/urltestdata.json", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<Input> inputs;
  for (const auto& item : nlohmann::json::parse(text.str())) {
    // Entries that are not objects are skipped.
    if (!item.is_object()) continue;
    Input input{item["input"].get<std::string>(), std::nullopt};
    if (!item["base"].is_null()) {
      auto base = url::Url::parse(item["base"].get<std::string>());
      // When the base does not parse, the input is kept anyway and is parsed without a base.
      if (base) input.base = std::move(*base);
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

void BM_ParseUrlTestData(benchmark::State& state) {
  // Loading and base parsing happen before the timing loop, so they are not measured.
  const std::vector<Input> inputs = load_inputs();
  if (inputs.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  std::size_t bytes = 0;
  // The input bytes are summed once, outside the timing loop, for the bytes-per-second figure.
  for (const auto& input : inputs) bytes += input.text.size();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      // Inputs that fail to parse are timed too. DoNotOptimize keeps each result from being
      // optimised away.
      auto parsed = url::Url::parse(input.text, input.base ? &*input.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseUrlTestData);

void BM_ParseAndSerializeUrlTestData(benchmark::State& state) {
  const std::vector<Input> inputs = load_inputs();
  if (inputs.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto parsed = url::Url::parse(input.text, input.base ? &*input.base : nullptr);
      // Only successful parses are serialized, but every input, including failures, is counted as
      // an item.
      if (parsed) {
        std::string href = parsed->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseAndSerializeUrlTestData);

}  // namespace
