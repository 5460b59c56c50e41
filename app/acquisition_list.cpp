/*
 * Walks the text as a shrinking view: ParseAcquisitionList cuts off what precedes the rows, then
 * takes one line per entry of kFields and passes it through SetField to the sink.
 * AcquisitionRecordSink gathers those calls in a single reused row and hands it to the callback on
 * Post. Begin has to come before the fields of each row, since it clears the values left by the
 * row posted before.
 */
#include "app/acquisition_list.h"

#include <stdexcept>
#include <utility>

#include "app/DelimiterCut.h"
#include "app/NeoLib.h"
#include "app/Sub.h"

namespace zkw {
namespace {

constexpr int kLinesAfterMarker = 3;  // the rest of the marker's line and two lines
constexpr int kHeadingLines = 7;

enum class Rule { Text, Integer, Area };

struct FieldRule {
  std::string_view Name;
  Rule Kind;
};

// The order here is the order of the lines within a row; moving an entry makes it read another
// line.
constexpr FieldRule kFields[] = {
    {kFieldQName, Rule::Text},  {kFieldHR, Rule::Integer},   {kFieldMap, Rule::Text},
    {kFieldArea, Rule::Area},   {kFieldKisetsu, Rule::Text}, {kFieldJikan, Rule::Text},
    {kFieldHouhou, Rule::Text},
};

void SetField(RecordSink& sink, const FieldRule& field, std::string_view line) {
  switch (field.Kind) {
    case Rule::Integer: {
      const std::optional<std::int32_t> value = TextToInt(line);
      if (value && *value != 0)
        sink.SetInteger(field.Name, *value);
      else
        sink.Clear(field.Name);
      return;
    }
    case Rule::Area:
      sink.SetText(field.Name, ContainsChars(line, kEmptyAreaSign) ? std::string_view() : line);
      return;
    case Rule::Text:
      sink.SetText(field.Name, line);
      return;
  }
}

}  // namespace

void ParseAcquisitionList(std::string_view text, RecordSink& sink) {
  // Without the marker CutAfter returns the whole text, so the skipping below then counts from the
  // text's first line.
  text = CutAfter(kListMarker, text);
  for (int i = 0; i < kLinesAfterMarker; ++i) text = CutAfter(kLineBreak, text);
  // When line breaks run out, TakeHead leaves text unchanged, and the row loop then cancels its
  // first row.
  for (int i = 0; i < kHeadingLines; ++i) TakeHead(kLineBreak, text);
  for (;;) {
    bool more = true;
    // Without a line break every later line would be empty and the list would never end.
    bool ranOut = false;
    sink.Begin();
    for (const FieldRule& field : kFields) {
      const std::optional<std::string_view> line = TryTakeHead(kLineBreak, text);
      // A last line without CR LF is not read: its field is set as if the line were empty, and the
      // row is cancelled.
      if (!line) ranOut = true;
      const std::string_view value = line.value_or(std::string_view());
      // The end sign does not leave the loop at once; the row's other fields are still set, so the
      // sink sees a complete row before Cancel.
      if (ContainsChars(value, kEndSign)) more = false;
      SetField(sink, field, value);
    }
    if (!more || ranOut) {
      sink.Cancel();
      return;
    }
    sink.Post();
  }
}

AcquisitionRecordSink::AcquisitionRecordSink(std::function<void(const AcquisitionRecord&)> onPost)
    : OnPost_(std::move(onPost)) {}

void AcquisitionRecordSink::Begin() {
  Row_ = AcquisitionRecord();
}

void AcquisitionRecordSink::SetText(std::string_view field, std::string_view value) {
  std::string* target = field == kFieldQName     ? &Row_.QName
                        : field == kFieldMap     ? &Row_.Map
                        : field == kFieldArea    ? &Row_.Area
                        : field == kFieldKisetsu ? &Row_.Kisetsu
                        : field == kFieldJikan   ? &Row_.Jikan
                        : field == kFieldHouhou  ? &Row_.Houhou
                                                 : nullptr;
  // HR ends up here too, because it is no text field.
  if (!target) throw std::invalid_argument("no text field " + std::string(field));
  target->assign(value);
}

void AcquisitionRecordSink::SetInteger(std::string_view field, std::int32_t value) {
  if (field != kFieldHR) throw std::invalid_argument("no integer field " + std::string(field));
  Row_.HR = value;
}

void AcquisitionRecordSink::Clear(std::string_view field) {
  if (field == kFieldHR)
    Row_.HR.reset();
  else
    SetText(field, {});
}

void AcquisitionRecordSink::Post() {
  // An empty callback is allowed; the row is then simply not delivered.
  if (OnPost_) OnPost_(Row_);
}

void AcquisitionRecordSink::Cancel() {
  Row_ = AcquisitionRecord();
}

}  // namespace zkw
