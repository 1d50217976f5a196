/*
 * Lists IPv4 network adapters from getifaddrs, grouping its per-address entries by interface name.
 * Type, state and default-route facts come from sysfs and /proc/net/route. The file also reads the
 * host name and checks address text with inet_pton.
 */
#include "platform/NetworkAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/Text.h"
#include "platform/detail/AddressParser.h"

namespace Platform {
namespace {

// /sys/class/net/<name>/type holds the ARP hardware type; "wireless" exists for Wi-Fi.
int AdapterTypeOf(const std::string& name, unsigned flags) {
  // Loopback is decided by flag before any sysfs file is read.
  if ((flags & IFF_LOOPBACK) != 0) return AdapterType::SoftwareLoopback;
  std::ifstream typeFile("/sys/class/net/" + name + "/type");
  int arpType = 0;
  typeFile >> arpType;
  // If the type file is missing, arpType stays 0 and the result is Other unless the wireless entry
  // exists.
  if (std::ifstream("/sys/class/net/" + name + "/wireless").good()) return AdapterType::Ieee80211;
  constexpr int kArpEther = 1;
  constexpr int kArpNone = 65534;  // tun devices
  if (arpType == kArpEther) return AdapterType::Ethernet;
  if (arpType == kArpNone) return AdapterType::Tunnel;
  return AdapterType::Other;
}

// Interfaces that carry a default route, from the kernel's IPv4 routing table.
std::set<std::string> InterfacesWithGateway() {
  std::set<std::string> names;
  std::ifstream routes("/proc/net/route");
  std::string line;
  // A missing file leaves the set empty.
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    fields >> name >> destination >> gateway;
    // Fields are hex: an all-zero destination marks a default route, and an all-zero gateway means
    // none.
    if (destination == "00000000" && gateway != "00000000") names.insert(name);
  }
  return names;
}

}  // namespace

std::vector<NetworkAdapter> QueryNetworkAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  const std::set<std::string> withGateway = InterfacesWithGateway();

  std::vector<NetworkAdapter> adapters;
  std::vector<std::string> names;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries without an address or with another family are skipped, so an interface with no IPv4
    // address is not listed.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const std::string name = entry->ifa_name;
    auto at = std::find(names.begin(), names.end(), name);
    // names runs parallel to adapters by index. The first entry for a name sets type, state and
    // gateway, and later entries only add addresses.
    if (at == names.end()) {
      NetworkAdapter adapter;
      adapter.friendlyName = Utf8ToUtf16Lenient(name);
      adapter.type = AdapterTypeOf(name, entry->ifa_flags);
      adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      adapter.hasGateway = withGateway.contains(name);
      adapters.push_back(std::move(adapter));
      names.push_back(name);
      at = names.end() - 1;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // ntohl stores the address in host byte order.
    adapters[static_cast<std::size_t>(at - names.begin())].addresses.push_back({ntohl(address->sin_addr.s_addr), true});
  }
  freeifaddrs(list);
  return adapters;
}

std::string LocalHostName() {
  char name[256] = {};
  // Holding back one byte keeps a truncated name terminated in the zeroed buffer.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

namespace Detail {

bool SystemParsesAddress(AddressFamily family, const char* text) {
  if (family == AddressFamily::Ipv4) {
    in_addr address{};
    return inet_pton(AF_INET, text, &address) == 1;
  }
  // Any family other than Ipv4 is parsed as IPv6.
  in6_addr address{};
  return inet_pton(AF_INET6, text, &address) == 1;
}

}  // namespace Detail

}  // namespace Platform
