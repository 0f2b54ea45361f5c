/*
 * Renders a template and its values into one scratch buffer and passes each record to the sink as
 * a view of it. The buffer is sized from the template beforehand, on the stack up to 512 bytes and
 * in a string beyond that. It is gone when writeTemplate returns, so a sink that keeps a record
 * must copy it.
 */
#include "textio/line_template.hpp"

#include <cstring>

#include "textio/fixed_field.hpp"

namespace navsplice::textio {
namespace {

// Renders the template into out (large enough for every record of it);
// hands each finished record to the sink.
void walk(RecordSink& sink, LineTemplate layout, std::span<const FieldValue> values, char* out) {
  char* record = out;
  char* column = out;
  std::size_t next = 0;
  for (const TemplateItem& item : layout) {
    switch (item.kind) {
      case TemplateItem::Kind::Literal:
        std::memcpy(column, item.text.data(), item.text.size());
        column += item.text.size();
        break;
      case TemplateItem::Kind::RecordBreak:
        sink.putRecord({record, static_cast<std::size_t>(column - record)}, true);
        // Later records follow in the same buffer, which is why its size counts the items of the
        // whole template.
        record = column;
        break;
      case TemplateItem::Kind::Integer:
      case TemplateItem::Kind::Fixed: {
        // Literals in front of this field are already in the record; nothing after it is written.
        if (next == values.size()) {
          sink.putRecord({record, static_cast<std::size_t>(column - record)}, false);
          return;
        }
        const FieldValue& value = values[next++];
        if (item.kind == TemplateItem::Kind::Integer) {
          renderInteger(column, value.integer, item.width);
        } else {
          renderFixed(column, value.real, item.width, item.decimals);
        }
        column += item.width;
        break;
      }
    }
  }
  // Ends the last record even when it is empty, as after a closing record break.
  sink.putRecord({record, static_cast<std::size_t>(column - record)}, false);
}

}  // namespace

void writeTemplate(RecordSink& sink, LineTemplate layout, std::span<const FieldValue> values) {
  std::size_t total = 0;
  for (const TemplateItem& item : layout) {
    total += item.kind == TemplateItem::Kind::Literal ? item.text.size()
                                                      : static_cast<std::size_t>(item.width);
  }
  char small[512];
  if (total <= sizeof small) {
    walk(sink, layout, values, small);
    return;
  }
  std::string large(total, ' ');
  walk(sink, layout, values, large.data());
}

}  // namespace navsplice::textio
