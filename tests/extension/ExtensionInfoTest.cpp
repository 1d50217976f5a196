// The information record and the object life calls, through the library's exports only: the
// host reads the record as raw bytes at fixed offsets, so that is how it is checked here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>
#include <string>

#include "tests/extension/ExtensionFixture.h"

namespace {

using ExtensionTest::Library;

// The record's size in bytes: its last field is a 32-bit integer at offset 1352, so 1352 + 4 =
// 1356 ends it.
constexpr std::size_t kRecordBytes = 1356;
// Bytes after the record that the call must not touch.
constexpr std::size_t kGuardBytes = 64;
// Every byte of the buffer starts as this value, so Untouched can tell a byte the call wrote from
// one it left alone; a zero-padded field reads 0, not this fill.
constexpr unsigned char kFill = 0xCC;

// Aligned to 8 so the record pointer handed to the library suits its members; the array is 1356 +
// 64 = 1420 bytes, the record followed by the guard.
struct alignas(8) RecordBuffer {
  RecordBuffer() { bytes.fill(kFill); }
  // The library writes through this pointer, while every check reads the raw bytes back at fixed
  // offsets, as the host does.
  ExtensionInfoRecord* Record() { return reinterpret_cast<ExtensionInfoRecord*>(bytes.data()); }
  std::array<unsigned char, kRecordBytes + kGuardBytes> bytes;
};

// The UTF-16 text of a field of `units` units, after checking that everything after it is zero.
std::u16string WideField(const RecordBuffer& buffer, std::size_t offset, std::size_t units) {
  std::u16string text;
  std::size_t at = 0;
  // Copies each unit with memcpy rather than a cast, so the read needs no alignment and breaks no
  // aliasing rule; it stops at the first zero unit, and a field filled to all `units` units has no
  // terminator and gives all of them.
  for (; at < units; ++at) {
    char16_t unit;
    std::memcpy(&unit, buffer.bytes.data() + offset + at * 2, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  // For example, WideField(buffer, 0, 100) on "QM WebAccess" stops at unit 12 and then requires
  // bytes 24 to 199 to be zero.
  for (std::size_t byte = offset + at * 2; byte < offset + units * 2; ++byte) {
    EXPECT_EQ(buffer.bytes[byte], 0) << "padding byte " << byte;
  }
  return text;
}

std::string NarrowField(const RecordBuffer& buffer, std::size_t offset, std::size_t bytes) {
  std::string text;
  std::size_t at = 0;
  for (; at < bytes && buffer.bytes[offset + at] != 0; ++at)
    text.push_back(static_cast<char>(buffer.bytes[offset + at]));
  for (std::size_t byte = offset + at; byte < offset + bytes; ++byte) {
    EXPECT_EQ(buffer.bytes[byte], 0) << "padding byte " << byte;
  }
  return text;
}

// Reads in the machine's native byte order, the order in which the library stored it.
std::int32_t IntegerAt(const RecordBuffer& buffer, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, buffer.bytes.data() + offset, sizeof value);
  return value;
}

// True when every byte in [from, to) still holds kFill; an empty range gives true.
bool Untouched(const RecordBuffer& buffer, std::size_t from, std::size_t to) {
  return std::all_of(buffer.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     buffer.bytes.begin() + static_cast<std::ptrdiff_t>(to),
                     [](unsigned char b) { return b == kFill; });
}

TEST(ExtensionInfoTest, FillsEveryFieldAtItsOffsetZeroPaddedAndNothingBeyondTheRecord) {
  RecordBuffer buffer;
  ASSERT_TRUE(Library().GetExtensionInfo(0, buffer.Record()));

  EXPECT_EQ(WideField(buffer, 0, 100), u"QM WebAccess");
  EXPECT_FALSE(WideField(buffer, 200, 100).empty());
  EXPECT_TRUE(WideField(buffer, 400, 100).starts_with(u"https://"));
  // The field holds 250 units (bytes 600 to 1099), yet the text itself must stay within 160 units.
  const std::u16string description = WideField(buffer, 600, 250);
  EXPECT_EQ(description, u"Access files using the browser");
  EXPECT_LE(description.size(), 160u);
  EXPECT_EQ(WideField(buffer, 1100, 100), u"DIDozIdadar");
  EXPECT_EQ(NarrowField(buffer, 1300, 10), "0.5.0.0");
  // The 34-byte field at 1310 must hold exactly 32 uppercase hex digits, so bytes 1342 and 1343
  // are the zero padding that NarrowField checks.
  EXPECT_TRUE(std::regex_match(NarrowField(buffer, 1310, 34), std::regex("[0-9A-F]{32}")));
  EXPECT_EQ(IntegerAt(buffer, 1344), 8448);
  EXPECT_EQ(IntegerAt(buffer, 1348), 2080700);
  EXPECT_EQ(IntegerAt(buffer, 1352), 2000);
  // The 64 guard bytes, 1356 to 1419, must still hold the fill.
  EXPECT_TRUE(Untouched(buffer, kRecordBytes, buffer.bytes.size()));
}

TEST(ExtensionInfoTest, RefusesANonZeroFlagOrAMissingRecordWithoutWriting) {
  // Each non-zero flag is refused, and the whole buffer, record and guard alike, keeps its fill.
  for (const int flag : {1, -1, 2}) {
    RecordBuffer buffer;
    EXPECT_FALSE(Library().GetExtensionInfo(flag, buffer.Record())) << flag;
    EXPECT_TRUE(Untouched(buffer, 0, buffer.bytes.size())) << flag;
  }
  EXPECT_FALSE(Library().GetExtensionInfo(0, nullptr));
}

TEST(ExtensionInfoTest, IdentifierOperationsGiveTheRecordsIdentifierNarrowAndWide) {
  RecordBuffer buffer;
  ASSERT_TRUE(Library().GetExtensionInfo(0, buffer.Record()));
  const std::string identifier = NarrowField(buffer, 1310, 34);

  QMHost::ExtensionLibrary::PluginPtr plugin = Library().CreatePlugin();
  ASSERT_NE(plugin->IdentifierNarrow(), nullptr);
  ASSERT_NE(plugin->IdentifierWide(), nullptr);
  // The narrow identifier must equal the record's identifier field, and the wide one must be its
  // byte-for-byte widening.
  EXPECT_EQ(std::string(plugin->IdentifierNarrow()), identifier);
  EXPECT_EQ(std::u16string(plugin->IdentifierWide()), Platform::WidenBytes(identifier));
  // A second plugin answers the same: the identifier names the extension, not the object.
  QMHost::ExtensionLibrary::PluginPtr other = Library().CreatePlugin();
  EXPECT_EQ(std::string(other->IdentifierNarrow()), identifier);
  EXPECT_EQ(plugin->Capabilities(), 0x2000);
}

// Another extension's plugin object, as a host holding several extensions might pass by mistake.
class ForeignPlugin final : public Quillmoor::SDK::IPluginInterface {
 public:
  // Destruction is reported through a flag the caller owns, so the test can see whether Delete
  // destroyed an object it did not create.
  explicit ForeignPlugin(bool& destroyed) : destroyed_(destroyed) {}
  ~ForeignPlugin() { destroyed_ = true; }
  // With the delete-memory bit set the object is freed, otherwise only its destructor runs; either
  // path sets the caller's flag.
  IPluginInterface* DeletingDestructor(unsigned flags) override {
    if ((flags & Quillmoor::SDK::kDeleteMemory) != 0) {
      delete this;
    } else {
      this->~ForeignPlugin();
    }
    return this;
  }
  // These members only return fixed values and touch no host, so any call the library might make
  // on the object changes nothing.
  int Initialise(Quillmoor::SDK::IHostApplication*) override { return 0; }
  void Reserved3() override {}
  int Capabilities() override { return 0; }
  int SetHostApplication(Quillmoor::SDK::IHostApplication*) override { return 1; }
  const char* IdentifierNarrow() override { return "00000000000000000000000000000000"; }
  const char16_t* IdentifierWide() override { return u"00000000000000000000000000000000"; }
  bool Reserved8() override { return false; }
  int OnMessage(int, std::intptr_t, std::intptr_t, std::intptr_t*) override { return 0; }
  int Reserved10() override { return 0; }
  int Reserved11() override { return 0; }
  int Reserved12() override { return 0; }
  int Reserved13() override { return 0; }
  int Reserved14() override { return 0; }
  int Shutdown(std::uint8_t*) override { return 1; }
  int Reserved16() override { return 0; }
  int Reserved17() override { return 0; }
  int Reserved18() override { return 0; }

 private:
  bool& destroyed_;
};

TEST(ExtensionLifeTest, CreateRefusesANonZeroFlag) {
  // Flags 1, -1 and 2 each make Create return null.
  for (const int flag : {1, -1, 2}) EXPECT_EQ(Library().Create(flag), nullptr) << flag;
}

TEST(ExtensionLifeTest, DeleteRefusesNullAndNonZeroFlagsAndLeavesThePluginAlive) {
  Quillmoor::SDK::IPluginInterface* plugin = Library().Create(0);
  ASSERT_NE(plugin, nullptr);
  // Null, flag 1 and flag -1 are each refused; the calls below then show that the plugin was not
  // freed.
  EXPECT_FALSE(Library().Delete(nullptr, 0));
  EXPECT_FALSE(Library().Delete(plugin, 1));
  EXPECT_FALSE(Library().Delete(plugin, -1));
  // Still a working object (a freed one shows up under the address sanitizer).
  std::intptr_t result = 0;
  EXPECT_EQ(plugin->OnMessage(ExtensionTest::Message::HostNotification, 0, 0, &result), 1);
  EXPECT_NE(plugin->IdentifierNarrow(), nullptr);
  // Flag 0 is the one Delete accepts; it frees the plugin, and nothing uses it afterwards.
  EXPECT_TRUE(Library().Delete(plugin, 0));
}

TEST(ExtensionLifeTest, DeleteRefusesAnotherExtensionsPlugin) {
  bool destroyed = false;
  auto* foreign = new ForeignPlugin(destroyed);
  // Delete must refuse an object it did not create, without running its destructor.
  EXPECT_FALSE(Library().Delete(foreign, 0));
  EXPECT_FALSE(destroyed);
  // The test frees the object only when Delete did not, so it is never deleted twice.
  if (!destroyed) delete foreign;
}

}  // namespace
