// The first bytes of a shared file, decoded for the text preview. Anyone who can put a file
// into a shared folder chooses them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/Text.h"
#include "web/transfers/PreviewDecoding.h"

namespace {

bool HasUtf16Mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

void CheckPreview(std::string_view bytes, bool limited) {
  const auto text = WebAccess::DecodePreviewText(bytes, limited);

  // Text that cannot be binary is always shown.
  if (!HasUtf16Mark(bytes) && bytes.find('\0') == std::string_view::npos) QM_FUZZ_CHECK(text.has_value());
  if (!text) return;

  // Never a NUL, never more characters than bytes.
  QM_FUZZ_CHECK(text->find(u'\0') == std::u16string::npos);
  QM_FUZZ_CHECK(text->size() <= bytes.size());

  if (HasUtf16Mark(bytes)) {
    const std::size_t units = (bytes.size() - 2) / 2;
    QM_FUZZ_CHECK(text->size() == units || (limited && text->size() + 1 == units));
    return;
  }
  // Valid UTF-8 is shown exactly as written, its byte-order mark aside.
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (const auto strict = Platform::Utf8ToUtf16Strict(body)) QM_FUZZ_CHECK(*text == *strict);
}

}  // namespace

// The first byte chooses whether the bytes count as cut off by the preview limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool limited = (data[0] & 1) != 0;
  return FuzzSupport::RunGuarded([&] { CheckPreview({reinterpret_cast<const char*>(data) + 1, size - 1}, limited); });
}
