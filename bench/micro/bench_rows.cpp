// Micro-benchmark of the merged-track rows ("navsplice.coo", eight values)
// and of the difference rows ("navsplice.dif", seven values): 4096 rows of
// track values rendered into a record block by the compile-time row
// renderer and, as the baseline in the same run, by walking the data row
// template. Both must give the same bytes (checked outside the timed loop).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/coo_layout.hpp"
#include "textio/output_units.hpp"

namespace {

namespace layouts = navsplice::formats::layouts;
using navsplice::textio::FileRecordBlock;
using Row = std::array<double, 7>;

// The rows are built on the first call and kept for the life of the program. That first call comes
// from sameBytes, so drawing the values never falls into a timed loop. The fixed seed gives the
// same rows on every run with the same standard library.
const std::vector<Row>& trackRows() {
  static const std::vector<Row> rows = [] {
    std::mt19937_64 random(42);
    auto uniform = [&](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<Row> out(4096);
    for (Row& r : out) {
      // A braced list is evaluated left to right, so reordering the entries changes which draw
      // each column gets.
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
    // The eighth value alternates with the row index: row 0 gets 0, row 1 gets 1. renderByTemplate
    // has to use the same rule, or sameBytes reports a mismatch.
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

// The input is the same track rows, so the columns hold track-sized values (latitudes near 47,
// say) and not small differences.
void renderDifferenceCompileTime(FileRecordBlock& block, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    layouts::renderDifferenceRow(block.addRecord(layouts::kDifferenceRowColumns), r);
  }
}

void renderDifferenceByTemplate(FileRecordBlock& block, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // The template is the one the merged rows use; the list just stops after seven values, without
    // the trailing integer.
    navsplice::textio::writeTemplate(block, layouts::dataRow,
                                     {r[0], r[1], r[2], r[3], r[4], r[5], r[6]});
  }
}

using Renderer = void (*)(FileRecordBlock&, const std::vector<Row>&);

// Each renderer fills its own new block with all the rows and the whole texts are compared, so one
// differing byte in any row fails the benchmark.
bool sameBytes(benchmark::State& state, Renderer fast, Renderer walk) {
  FileRecordBlock fastBlock;
  FileRecordBlock walked;
  fast(fastBlock, trackRows());
  walk(walked, trackRows());
  if (fastBlock.text() != walked.text()) {
    state.SkipWithError("the row renderers disagree");
    return false;
  }
  return true;
}

// Times Render; Fast and Walk are the pair whose bytes must agree.
template <Renderer Render, Renderer Fast, Renderer Walk>
void renderRows(benchmark::State& state) {
  if (!sameBytes(state, Fast, Walk)) return;
  FileRecordBlock block;
  for (auto _ : state) {
    // Without this the block would gain another 4096 rows with every iteration.
    block.clear();
    // Render is a template argument, so the timed call has a target fixed at compile time, unlike
    // the pointers passed to sameBytes.
    Render(block, trackRows());
    benchmark::DoNotOptimize(block.text().data());
  }
  // An item is one row: 10 iterations count as 40960 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trackRows().size()));
}

void BM_MergedRows_CompileTime(benchmark::State& state) {
  renderRows<renderCompileTime, renderCompileTime, renderByTemplate>(state);
}
void BM_MergedRows_TemplateWalk(benchmark::State& state) {
  // Only the first argument, the timed one, differs from the benchmark above; the checked pair is
  // repeated so that either can be run alone.
  renderRows<renderByTemplate, renderCompileTime, renderByTemplate>(state);
}
void BM_DifferenceRows_CompileTime(benchmark::State& state) {
  renderRows<renderDifferenceCompileTime, renderDifferenceCompileTime,
             renderDifferenceByTemplate>(state);
}
void BM_DifferenceRows_TemplateWalk(benchmark::State& state) {
  renderRows<renderDifferenceByTemplate, renderDifferenceCompileTime,
             renderDifferenceByTemplate>(state);
}

BENCHMARK(BM_MergedRows_CompileTime);
BENCHMARK(BM_MergedRows_TemplateWalk);
BENCHMARK(BM_DifferenceRows_CompileTime);
BENCHMARK(BM_DifferenceRows_TemplateWalk);

}  // namespace
