/*
 * Lists IPv4 network adapters with their names, interface types, up state, gateway presence and
 * unicast addresses. It also reads the DNS host name and checks address text with the system
 * parser. The adapter list comes from one buffer that GetAdaptersAddresses fills and that grows on
 * demand; it is then walked as the linked records the system lays out inside that buffer.
 */
#include "platform/NetworkAdapters.h"

#include <winsock2.h>
// In this order: winsock2.h before windows.h, and iphlpapi.h after both.
#include <windows.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <vector>

#include "platform/detail/AddressParser.h"
#include "platform/detail/SizedQuery.h"
#include "platform/win32/WideText.h"

namespace Platform {
namespace {

constexpr ULONG kAdapterFlags =
    GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
constexpr std::uint32_t kFirstBufferBytes = 16 * 1024;
// The list may grow between two calls; a list that keeps growing counts as no answer.
constexpr int kMaxAdapterQueries = 3;

// On ERROR_BUFFER_OVERFLOW the system writes the size it needs back into `asked`, so `size`
// carries that size out together with TooSmall.
Detail::QueryFill FillAdapterList(unsigned char* buffer, std::uint32_t& size) {
  ULONG asked = size;
  const ULONG result =
      GetAdaptersAddresses(AF_INET, kAdapterFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer), &asked);
  size = asked;
  if (result == NO_ERROR) return Detail::QueryFill::Filled;
  if (result == ERROR_BUFFER_OVERFLOW) return Detail::QueryFill::TooSmall;
  return Detail::QueryFill::Failed;
}

std::vector<unsigned char> AdapterList() {
  return Detail::QueryWithGrowingBuffer(kFirstBufferBytes, kMaxAdapterQueries, FillAdapterList);
}

}  // namespace

std::vector<NetworkAdapter> QueryNetworkAdapters() {
  const std::vector<unsigned char> buffer = AdapterList();
  std::vector<NetworkAdapter> adapters;
  // An empty buffer means the query gave no answer, and the result is then an empty list.
  if (buffer.empty()) return adapters;
  for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
       entry = entry->Next) {
    NetworkAdapter adapter;
    adapter.friendlyName = entry->FriendlyName != nullptr ? Win32::FromWide(entry->FriendlyName) : std::u16string();
    adapter.type = static_cast<int>(entry->IfType);
    adapter.up = entry->OperStatus == IfOperStatusUp;
    adapter.hasGateway = entry->FirstGatewayAddress != nullptr;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = entry->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
      adapter.addresses.push_back({ntohl(ipv4->sin_addr.s_addr), unicast->DadState == IpDadStatePreferred});
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::string LocalHostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  // On success `size` holds the name's length without the terminating NUL.
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return {};
  return std::string(name, size);
}

namespace Detail {

bool SystemParsesAddress(AddressFamily family, const char* text) {
  // Any family other than Ipv4 is parsed as IPv6, and InetPtonA returns 1 only for valid text.
  if (family == AddressFamily::Ipv4) {
    in_addr address{};
    return InetPtonA(AF_INET, text, &address) == 1;
  }
  in6_addr address{};
  return InetPtonA(AF_INET6, text, &address) == 1;
}

}  // namespace Detail

}  // namespace Platform
