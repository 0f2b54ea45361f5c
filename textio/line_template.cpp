#include "textio/line_template.hpp"

#include "textio/fixed_field.hpp"

namespace navsplice::textio {

void writeTemplate(RecordSink& sink, LineTemplate layout, std::span<const FieldValue> values) {
  // Records are assembled here; the buffer is kept between calls so the
  // per-line cost stays at rendering and copying.
  thread_local std::string record;
  record.clear();
  std::size_t next = 0;
  for (const TemplateItem& item : layout) {
    switch (item.kind) {
      case TemplateItem::Kind::Literal:
        record.append(item.text);
        break;
      case TemplateItem::Kind::RecordBreak:
        sink.putRecord(record, true);
        record.clear();
        break;
      case TemplateItem::Kind::Integer:
      case TemplateItem::Kind::Fixed: {
        if (next == values.size()) {
          sink.putRecord(record, false);
          return;
        }
        const FieldValue& value = values[next++];
        std::size_t column = record.size();
        record.resize(column + static_cast<std::size_t>(item.width));
        if (item.kind == TemplateItem::Kind::Integer) {
          renderInteger(record.data() + column, value.integer, item.width);
        } else {
          renderFixed(record.data() + column, value.real, item.width, item.decimals);
        }
        break;
      }
    }
  }
  sink.putRecord(record, false);
}

}  // namespace navsplice::textio
