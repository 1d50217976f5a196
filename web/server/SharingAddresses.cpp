/*
 * Turns the system's network adapters into the list of URLs the share can be reached at, ranked
 * best first. Adapters that are down or loopback are skipped, as are addresses that are not
 * preferred or not usable. Each remaining IPv4 address is ranked and kept in the system's order
 * within its rank, and the entry for this computer only always comes last.
 */
#include "web/server/SharingAddresses.h"

#include <algorithm>

#include "platform/Text.h"

namespace WebAccess {
namespace {

bool IsValidPort(int port) {
  return port >= 1 && port <= 65535;
}

bool IsUsableNetworkAddress(std::uint32_t a) {
  return a >= 0x1000000u && (a >> 24) != 127 && a < 0xE0000000u;
}

// First octet 10, 172.16 through 172.31, or 192.168.
bool IsPrivate(std::uint32_t a) {
  return (a >> 24) == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u;
}

// Lower ranks first. With a gateway, Ethernet and Wi-Fi adapters get 0 and any other type gets 1.
// Without one, a private address gets 2 and any other gets 3. A 169.254 address gets 4 whatever
// the adapter.
int PriorityOf(const Platform::NetworkAdapter& adapter, std::uint32_t a) {
  if ((a & 0xFFFF0000u) == 0xA9FE0000u) return 4;  // link-local: only reachable on the same wire
  if (adapter.hasGateway) {
    const bool physical =
        adapter.type == Platform::AdapterType::Ethernet || adapter.type == Platform::AdapterType::Ieee80211;
    return physical ? 0 : 1;
  }
  return IsPrivate(a) ? 2 : 3;
}

struct RankedAddress {
  int priority;
  SharingAddress address;
};

}  // namespace

std::u16string MakeSharingUrl(const std::u16string& address, int port) {
  if (address.empty() || !IsValidPort(port)) return {};
  return u"http://" + address + u":" + Platform::WidenBytes(std::to_string(port)) + u"/";
}

std::vector<SharingAddress> SharingAddressesFor(const std::vector<Platform::NetworkAdapter>& adapters, int port) {
  if (!IsValidPort(port)) return {};
  std::vector<RankedAddress> ranked;
  for (const auto& adapter : adapters) {
    if (!adapter.up || adapter.type == Platform::AdapterType::SoftwareLoopback) continue;
    for (const auto& unicast : adapter.addresses) {
      if (!unicast.preferred || !IsUsableNetworkAddress(unicast.ipv4)) continue;
      const std::u16string dotted = Platform::FormatIpv4(unicast.ipv4);
      const std::u16string url = MakeSharingUrl(dotted, port);
      // An address reported by two adapters is listed once, under the first adapter that reported
      // it.
      const bool seen = std::any_of(ranked.begin(), ranked.end(), [&](const auto& r) { return r.address.url == url; });
      if (seen) continue;
      const std::u16string name = adapter.friendlyName.empty() ? u"Network" : adapter.friendlyName;
      ranked.push_back({PriorityOf(adapter, unicast.ipv4), {name + u" - " + dotted, url, false}});
    }
  }
  // A stable sort keeps the adapters' order among addresses of equal rank.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });

  std::vector<SharingAddress> addresses;
  for (auto& r : ranked) addresses.push_back(std::move(r.address));
  // Added even when no adapter qualifies, so a valid port never yields an empty list.
  addresses.push_back({u"This computer only - 127.0.0.1", MakeSharingUrl(u"127.0.0.1", port), true});
  return addresses;
}

std::vector<SharingAddress> GetSharingAddresses(int port) {
  if (!IsValidPort(port)) return {};
  return SharingAddressesFor(Platform::QueryNetworkAdapters(), port);
}

}  // namespace WebAccess
