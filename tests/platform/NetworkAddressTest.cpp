#include <gtest/gtest.h>

#include <string>

#include "platform/NetworkAdapters.h"

namespace {

struct LiteralCase {
  const char* name;
  std::string text;
  bool ipv4;
  bool ipv6;
};

class AddressLiteralTest : public testing::TestWithParam<LiteralCase> {};

// Both systems' parsers must agree on what a host text is, since the same-origin rule rests on it.
TEST_P(AddressLiteralTest, TellsAddressesFromNames) {
  const LiteralCase& c = GetParam();
  EXPECT_EQ(Platform::IsIpv4Literal(c.text), c.ipv4);
  EXPECT_EQ(Platform::IsIpv6Literal(c.text), c.ipv6);
}

INSTANTIATE_TEST_SUITE_P(Texts, AddressLiteralTest,
                         testing::Values(LiteralCase{"Loopback", "127.0.0.1", true, false},
                                         LiteralCase{"LanAddress", "192.168.1.20", true, false},
                                         LiteralCase{"ThreeParts", "192.168.1", false, false},
                                         LiteralCase{"PartOver255", "192.168.1.256", false, false},
                                         LiteralCase{"HostName", "example.lan", false, false},
                                         LiteralCase{"Empty", "", false, false},
                                         LiteralCase{"NulAfterIpv4", std::string("127.0.0.1\0.evil", 15), false, false},
                                         LiteralCase{"Ipv6Loopback", "::1", false, true},
                                         LiteralCase{"Ipv6Full", "fe80:0:0:0:1:2:3:4", false, true},
                                         LiteralCase{"Ipv6InBrackets", "[::1]", false, false},
                                         LiteralCase{"NulAfterIpv6", std::string("::1\0zz", 6), false, false}),
                         [](const testing::TestParamInfo<LiteralCase>& info) { return info.param.name; });

TEST(FormatIpv4Test, WritesDottedDecimalFromHostOrder) {
  EXPECT_EQ(Platform::FormatIpv4(0xC0A80114u), u"192.168.1.20");
  EXPECT_EQ(Platform::FormatIpv4(0x00000000u), u"0.0.0.0");
  EXPECT_EQ(Platform::FormatIpv4(0xFFFFFFFFu), u"255.255.255.255");
}

}  // namespace
