// Micro-benchmark of the merged-track rows: 4096 rows of track values
// rendered into a record block by the compile-time row renderer and, as the
// baseline in the same run, by walking the data row template. Both must
// give the same bytes (checked outside the timed loop).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "drape/layouts.hpp"
#include "textio/output_units.hpp"

namespace {

namespace layouts = navsplice::drape::layouts;
using navsplice::textio::FileRecordBlock;
using Row = std::array<double, 7>;

const std::vector<Row>& trackRows() {
  static const std::vector<Row> rows = [] {
    std::mt19937_64 random(42);
    auto uniform = [&](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<Row> out(4096);
    for (Row& r : out) {
      r = {uniform(16.0, 18.0),    uniform(47.0, 48.0), uniform(-123.0, -122.0),
           uniform(100.0, 3000.0), uniform(-5.0, 5.0),  uniform(-5.0, 5.0),
           uniform(-180.0, 180.0)};
    }
    return out;
  }();
  return rows;
}

void renderCompileTime(FileRecordBlock& block, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    layouts::renderMergedRow(block.addRecord(layouts::kMergedRowColumns), rows[i],
                             static_cast<std::int32_t>(i % 2));
  }
}

void renderByTemplate(FileRecordBlock& block, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    navsplice::textio::writeTemplate(
        block, layouts::dataRow,
        {r[0], r[1], r[2], r[3], r[4], r[5], r[6], static_cast<std::int32_t>(i % 2)});
  }
}

bool sameBytes(benchmark::State& state) {
  FileRecordBlock fast;
  FileRecordBlock walked;
  renderCompileTime(fast, trackRows());
  renderByTemplate(walked, trackRows());
  if (fast.text() != walked.text()) {
    state.SkipWithError("the row renderers disagree");
    return false;
  }
  return true;
}

template <void (*Render)(FileRecordBlock&, const std::vector<Row>&)>
void renderRows(benchmark::State& state) {
  if (!sameBytes(state)) return;
  FileRecordBlock block;
  for (auto _ : state) {
    block.clear();
    Render(block, trackRows());
    benchmark::DoNotOptimize(block.text().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trackRows().size()));
}

void BM_MergedRows_CompileTime(benchmark::State& state) { renderRows<renderCompileTime>(state); }
void BM_MergedRows_TemplateWalk(benchmark::State& state) { renderRows<renderByTemplate>(state); }

BENCHMARK(BM_MergedRows_CompileTime);
BENCHMARK(BM_MergedRows_TemplateWalk);

}  // namespace
