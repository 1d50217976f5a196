// The record the host reads through GetExtensionInfo; its layout is fixed by the host.
#pragma once

#include <cstddef>
#include <cstdint>

// Each UTF-16 field takes two bytes per unit: 100 units give 200 bytes, and the 250-unit
// description gives 500. The version and identifier are narrow char fields.
struct ExtensionInfoRecord {
  char16_t displayName[100];
  char16_t author[100];
  char16_t webAddress[100];
  char16_t description[250];
  char16_t internalName[100];
  char version[10];
  char identifier[34];
  std::int32_t firstHostValue;
  std::int32_t secondHostValue;
  std::int32_t thirdHostValue;
};

// These asserts pin every offset the host reads, so a changed field size fails the build instead
// of shifting later fields. For example, the description starts at 600 and is 500 bytes, so
// internalName starts at 1100.
static_assert(offsetof(ExtensionInfoRecord, author) == 200);
static_assert(offsetof(ExtensionInfoRecord, webAddress) == 400);
static_assert(offsetof(ExtensionInfoRecord, description) == 600);
static_assert(offsetof(ExtensionInfoRecord, internalName) == 1100);
static_assert(offsetof(ExtensionInfoRecord, version) == 1300);
static_assert(offsetof(ExtensionInfoRecord, identifier) == 1310);
static_assert(offsetof(ExtensionInfoRecord, firstHostValue) == 1344);
static_assert(offsetof(ExtensionInfoRecord, thirdHostValue) == 1352);
// The last integer starts at 1352 and is four bytes, so the record is 1356 bytes with no padding.
static_assert(sizeof(ExtensionInfoRecord) == 1356);

namespace Extension {

inline constexpr char16_t kDisplayName[] = u"QM WebAccess";
inline constexpr char16_t kAuthor[] = u"QM WebAccess developers";
inline constexpr char16_t kWebAddress[] = u"https://example.org/qm-webaccess/";
inline constexpr char16_t kDescription[] = u"Access files using the browser";
inline constexpr char16_t kInternalName[] = u"DIDozIdadar";
// The identifier has 32 characters, so it fits the 34-byte field with zero padding;
// kIdentifierWide holds the same characters in UTF-16.
inline constexpr char kIdentifier[] = "7C3E9A41D05B4F28A6E19C2B58D0F374";
inline constexpr char16_t kIdentifierWide[] = u"7C3E9A41D05B4F28A6E19C2B58D0F374";

// The whole record is zeroed first, then each text is copied, cut to its field; the description is
// cut to at most 160 units.
void FillExtensionInfo(ExtensionInfoRecord& record);

}  // namespace Extension
