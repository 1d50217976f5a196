#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Guid, RegistryTextRoundTripsAndIsUppercase) {
  Platform::Guid guid;
  guid.data1 = 0x0123ABCD;
  guid.data2 = 0x4567;
  guid.data3 = 0x89EF;
  guid.data4 = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33};
  const std::u16string text = Platform::GuidToRegistryText(guid);
  EXPECT_EQ(text, u"{0123ABCD-4567-89EF-DEAD-BEEF00112233}");
  EXPECT_EQ(Platform::GuidFromRegistryText(text), guid);
}

TEST(Guid, ParserAcceptsEitherCaseAndRefusesEverythingElse) {
  EXPECT_TRUE(Platform::GuidFromRegistryText(u"{0123abcd-4567-89ef-dead-beef00112233}").has_value());
  for (const std::u16string bad :
       {u"0123ABCD-4567-89EF-DEAD-BEEF00112233", u"{0123ABCD-4567-89EF-DEAD-BEEF0011223}",
        u"{0123ABCD-4567-89EF-DEAD-BEEF00112233", u"{0123ABCD+4567-89EF-DEAD-BEEF00112233}",
        u"{0123ABCG-4567-89EF-DEAD-BEEF00112233}", u"{0123ABCD-4567-89EF-DEADBBEEF00112233}"}) {
    EXPECT_FALSE(Platform::GuidFromRegistryText(bad).has_value());
  }
}

TEST(Guid, NewGuidsAreRandomVersionFourAndNeverNil) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 1000; ++i) {
    const Platform::Guid guid = Platform::NewGuid();
    EXPECT_FALSE(guid.IsNil());
    EXPECT_EQ(guid.data3 >> 12, 4);
    EXPECT_EQ(guid.data4[0] & 0xC0, 0x80);
    seen.insert(Platform::GuidToRegistryText(guid));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
