#include "web/server/SharingAddresses.h"

#include <gtest/gtest.h>

namespace {

using namespace WebAccess;
using Platform::AdapterType::Ethernet;
using Platform::AdapterType::Ieee80211;
using Platform::AdapterType::SoftwareLoopback;
using Platform::AdapterType::Tunnel;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

Platform::NetworkAdapter Adapter(std::u16string name, int type, bool gateway, std::vector<std::uint32_t> addresses) {
  Platform::NetworkAdapter adapter{std::move(name), type, true, gateway, {}};
  for (std::uint32_t a : addresses) adapter.addresses.push_back({a, true});
  return adapter;
}

std::vector<std::u16string> Urls(const std::vector<SharingAddress>& list) {
  std::vector<std::u16string> urls;
  for (const auto& entry : list) urls.push_back(entry.url);
  return urls;
}

TEST(SharingUrl, IsSchemeAddressPortAndSlash) {
  EXPECT_EQ(MakeSharingUrl(u"192.168.1.20", 9001), u"http://192.168.1.20:9001/");
  EXPECT_EQ(MakeSharingUrl(u"192.168.1.20", 0), u"");
  EXPECT_EQ(MakeSharingUrl(u"192.168.1.20", 65536), u"");
  EXPECT_EQ(MakeSharingUrl(u"", 9001), u"");
}

TEST(SharingAddresses, PrioritiesOrderTheEntriesStablyWithLoopbackLast) {
  const std::vector<Platform::NetworkAdapter> adapters = {
      Adapter(u"linklocal", Ethernet, false, {Ip(169, 254, 3, 4)}),
      Adapter(u"plain", Ethernet, false, {Ip(10, 0, 0, 5)}),
      Adapter(u"public", Ethernet, false, {Ip(8, 8, 4, 4)}),
      Adapter(u"vpn", Tunnel, true, {Ip(10, 8, 0, 2)}),
      Adapter(u"wired", Ethernet, true, {Ip(192, 168, 1, 20)}),
      Adapter(u"wifi", Ieee80211, true, {Ip(192, 168, 1, 30)}),
  };
  const auto list = SharingAddressesFor(adapters, 9001);
  EXPECT_EQ(Urls(list),
            (std::vector<std::u16string>{u"http://192.168.1.20:9001/", u"http://192.168.1.30:9001/",
                                         u"http://10.8.0.2:9001/", u"http://10.0.0.5:9001/", u"http://8.8.4.4:9001/",
                                         u"http://169.254.3.4:9001/", u"http://127.0.0.1:9001/"}));
  EXPECT_EQ(list.front().label, u"wired - 192.168.1.20");
  EXPECT_FALSE(list.front().localOnly);
  EXPECT_EQ(list.back().label, u"This computer only - 127.0.0.1");
  EXPECT_TRUE(list.back().localOnly);
}

TEST(SharingAddresses, UnusableAdaptersAndAddressesAreLeftOut) {
  Platform::NetworkAdapter down = Adapter(u"down", Ethernet, true, {Ip(192, 168, 5, 5)});
  down.up = false;
  Platform::NetworkAdapter tentative = Adapter(u"tentative", Ethernet, true, {});
  tentative.addresses.push_back({Ip(192, 168, 6, 6), false});
  const std::vector<Platform::NetworkAdapter> adapters = {
      down,
      tentative,
      Adapter(u"lo", SoftwareLoopback, false, {Ip(127, 0, 0, 1)}),
      Adapter(u"", Ethernet, false,
              {Ip(0, 1, 2, 3), Ip(127, 0, 0, 2), Ip(224, 0, 0, 1), Ip(255, 255, 255, 255), Ip(192, 168, 7, 7)}),
      Adapter(u"again", Ethernet, false, {Ip(192, 168, 7, 7)}),
  };
  const auto list = SharingAddressesFor(adapters, 80);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].label, u"Network - 192.168.7.7");
  EXPECT_EQ(list[1].url, u"http://127.0.0.1:80/");
}

TEST(SharingAddresses, OnlyLoopbackWithoutAdaptersAndNothingForABadPort) {
  EXPECT_EQ(Urls(SharingAddressesFor({}, 9001)), std::vector<std::u16string>{u"http://127.0.0.1:9001/"});
  EXPECT_TRUE(SharingAddressesFor({Adapter(u"x", Ethernet, true, {Ip(192, 168, 1, 2)})}, 0).empty());
  EXPECT_TRUE(GetSharingAddresses(65536).empty());
  EXPECT_EQ(GetSharingAddresses(9001).back().url, u"http://127.0.0.1:9001/");
}

}  // namespace
