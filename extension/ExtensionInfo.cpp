#include "extension/ExtensionInfo.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Extension {
namespace {

// Copies at most `limit` units and zero-pads the rest of the field.
template <typename Char, std::size_t N>
void CopyField(Char (&field)[N], std::basic_string_view<Char> text, std::size_t limit = N) {
  std::fill(std::begin(field), std::end(field), Char{});
  const std::size_t count = std::min({text.size(), limit, N});
  std::copy_n(text.begin(), count, field);
}

static_assert(sizeof(QM_VERSION_TEXT) <= sizeof(ExtensionInfoRecord::version), "the version must fit the record");

}  // namespace

void FillExtensionInfo(ExtensionInfoRecord& record) {
  std::memset(&record, 0, sizeof record);
  CopyField(record.displayName, std::u16string_view(kDisplayName));
  CopyField(record.author, std::u16string_view(kAuthor));
  CopyField(record.webAddress, std::u16string_view(kWebAddress));
  CopyField(record.description, std::u16string_view(kDescription), 160);
  CopyField(record.internalName, std::u16string_view(kInternalName));
  // The project's version, from the build (the version resource of the DLL shows the same).
  CopyField(record.version, std::string_view(QM_VERSION_TEXT));
  CopyField(record.identifier, std::string_view(kIdentifier));
  record.firstHostValue = 0x2100;
  record.secondHostValue = 0x1FBFBC;
  record.thirdHostValue = 0x7D0;
}

}  // namespace Extension
