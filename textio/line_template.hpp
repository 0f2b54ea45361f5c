#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace navsplice::textio {

// Where finished records go. A destination decides how a record ends
// (disk file, standard output with its line discipline, or standard error).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // endedByBreak: the record was ended by a record break inside a template,
  // not by the end of the statement.
  virtual void putRecord(std::string_view record, bool endedByBreak) = 0;
};

struct TemplateItem {
  enum class Kind { Literal, Integer, Fixed, RecordBreak };
  Kind kind;
  std::string_view text;  // Literal only; must outlive the template
  int width = 0;          // Integer and Fixed
  int decimals = 0;       // Fixed
};

inline constexpr TemplateItem literal(std::string_view text) {
  return {TemplateItem::Kind::Literal, text, 0, 0};
}
inline constexpr TemplateItem integerField(int width) {
  return {TemplateItem::Kind::Integer, {}, width, 0};
}
inline constexpr TemplateItem fixedField(int width, int decimals) {
  return {TemplateItem::Kind::Fixed, {}, width, decimals};
}
inline constexpr TemplateItem recordBreak() { return {TemplateItem::Kind::RecordBreak, {}, 0, 0}; }

using LineTemplate = std::span<const TemplateItem>;

// One value of an output statement: doubles go to F fields, 32-bit integers
// to I fields.
struct FieldValue {
  constexpr FieldValue(double v) : isInteger(false), real(v), integer(0) {}
  constexpr FieldValue(std::int32_t n) : isInteger(true), real(0.0), integer(n) {}
  bool isInteger;
  double real;
  std::int32_t integer;
};

// Walks the template against the values: literals and record breaks are
// written up to the first field that has no value left; the record in
// progress is then ended. The caller passes at most as many values as the
// template has fields, each of the kind of its field.
void writeTemplate(RecordSink& sink, LineTemplate layout, std::span<const FieldValue> values);

inline void writeTemplate(RecordSink& sink, LineTemplate layout,
                          std::initializer_list<FieldValue> values) {
  writeTemplate(sink, layout, std::span<const FieldValue>(values.begin(), values.size()));
}

}  // namespace navsplice::textio
