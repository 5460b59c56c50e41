// The acquisition list parser: turns the page text (markup after HtmlToText) into rows and
// hands each one to a RecordSink.
//
// The parser knows nothing of HTML. It relies on the page's layout: a fixed sentence precedes
// the list, the rest of that sentence's line, two more lines and the seven-line heading row
// are skipped, then every row is seven lines ended by CR LF, and the line holding the end sign
// "▲" closes the list; the row holding it is cancelled. A text that runs out of line breaks
// ends the list as well: the row begun then is cancelled, rows posted before are kept.
// Errors come only from the sink; they end the parse where they are thrown.
// Linear in the text; callable from any thread, with a sink of the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zkw {

inline constexpr std::string_view kListMarker = "特定の条件で";
inline constexpr std::string_view kLineBreak = "\r\n";
inline constexpr std::string_view kEndSign = "▲";
inline constexpr std::string_view kEmptyAreaSign = "nbsp";

// Field names: the column names of the table List.
inline constexpr std::string_view kFieldQName = "QName";
inline constexpr std::string_view kFieldHR = "HR";
inline constexpr std::string_view kFieldMap = "Map";
inline constexpr std::string_view kFieldArea = "Area";
inline constexpr std::string_view kFieldKisetsu = "Kisetsu";
inline constexpr std::string_view kFieldJikan = "Jikan";
inline constexpr std::string_view kFieldHouhou = "Houhou";

// One parsed row. Texts are lines as they stand (entities and blanks kept).
struct AcquisitionRecord {
  std::string QName;
  std::optional<std::int32_t> HR;  // nullopt: 0 or not a number
  std::string Map;
  std::string Area;  // empty when the line contained "nbsp"
  std::string Kisetsu;
  std::string Jikan;
  std::string Houhou;

  bool operator==(const AcquisitionRecord&) const = default;
};

// The receiver of parsed rows. Per row: Begin, then each of the seven fields set once (in the
// order QName, HR, Map, Area, Kisetsu, Jikan, Houhou; HR through SetInteger or Clear, the
// others through SetText), then Post or Cancel. In the program this is the table List.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Begin() = 0;
  virtual void SetText(std::string_view field, std::string_view value) = 0;
  virtual void SetInteger(std::string_view field, std::int32_t value) = 0;
  virtual void Clear(std::string_view field) = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
};

// A sink that builds an AcquisitionRecord per row and calls OnPost with each posted one.
class AcquisitionRecordSink : public RecordSink {
 public:
  explicit AcquisitionRecordSink(std::function<void(const AcquisitionRecord&)> onPost);
  void Begin() override;
  void SetText(std::string_view field, std::string_view value) override;
  void SetInteger(std::string_view field, std::int32_t value) override;
  void Clear(std::string_view field) override;
  void Post() override;
  void Cancel() override;

 private:
  std::function<void(const AcquisitionRecord&)> OnPost_;
  AcquisitionRecord Row_;
};

void ParseAcquisitionList(std::string_view text, RecordSink& sink);

}  // namespace zkw
