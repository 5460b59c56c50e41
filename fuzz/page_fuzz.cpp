// The page road from saved bytes to rows: decoding, markup, tag removal and the list parser
// must end and stay inside their buffers on any input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/acquisition_list.h"
#include "app/page_pipeline.h"

namespace {

class CheckingSink : public zkw::RecordSink {
 public:
  void Begin() override { Fields = 0; }
  void SetText(std::string_view, std::string_view value) override {
    ++Fields;
    Bytes += value.size();
  }
  void SetInteger(std::string_view, std::int32_t value) override {
    ++Fields;
    if (value == 0) __builtin_trap();  // 0 must be stored as null
  }
  void Clear(std::string_view) override { ++Fields; }
  void Post() override { Check(); }
  void Cancel() override { Check(); }

 private:
  void Check() const {
    if (Fields != 7) __builtin_trap();
  }
  int Fields = 0;
  std::size_t Bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string markup = zkw::MarkupOfPageBytes(bytes);
  CheckingSink sink;
  zkw::ExtractAcquisitionList(markup, sink);
  // The raw bytes as text too: the parser must end on any text, not only on markup.
  zkw::ExtractAcquisitionList(bytes, sink);
  return 0;
}
