// The rows of the library's fixed-layout output files.
#include "formats/coo_layout.hpp"
#include "navsplice/formats.hpp"

namespace navsplice {
namespace {

// The string is made at its full length, filled with spaces, and `render` writes straight into it,
// so `render` must stay within `columns` characters. The line end goes in afterwards, at indexes
// `columns` and `columns` + 1.
template <class RenderRow>
std::string renderedLine(std::size_t columns, RenderRow render) {
  std::string line(columns + 2, ' ');
  render(line.data());
  line[columns] = '\r';
  line[columns + 1] = '\n';
  return line;
}

}  // namespace

std::string mergedLine(double time, const ChannelValues& values, RowFlag flag) {
  return renderedLine(formats::layouts::kMergedRowColumns, [&](char* out) {
    formats::layouts::renderMergedRow(out, time, values, flag);
  });
}

std::string differenceLine(double time, const ChannelValues& values) {
  return renderedLine(formats::layouts::kDifferenceRowColumns, [&](char* out) {
    formats::layouts::renderDifferenceRow(out, time, values);
  });
}

}  // namespace navsplice
