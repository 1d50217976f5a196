// The machine's network adapters with their IPv4 addresses, as the sharing-address rules need
// them: kind, state, whether a default gateway leads through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

namespace AdapterType {
inline constexpr int Other = 1;
inline constexpr int Ethernet = 6;
inline constexpr int SoftwareLoopback = 24;
inline constexpr int Ieee80211 = 71;
inline constexpr int Tunnel = 131;
}  // namespace AdapterType

struct AdapterAddress {
  std::uint32_t ipv4 = 0;  // host byte order
  bool preferred = true;   // false while duplicate-address detection has not settled
};

struct NetworkAdapter {
  std::u16string friendlyName;
  int type = AdapterType::Other;
  bool up = false;
  bool hasGateway = false;
  std::vector<AdapterAddress> addresses;
};

// Adapters in the system's order; empty when the system cannot be asked.
std::vector<NetworkAdapter> QueryNetworkAdapters();

std::u16string FormatIpv4(std::uint32_t hostOrderAddress);

// This machine's host name as the system reports it; empty when it cannot be read.
std::string LocalHostName();

// Whether text is an IPv4 address in dotted form, or an IPv6 address (without brackets).
bool IsIpv4Literal(const std::string& text);
bool IsIpv6Literal(const std::string& text);

}  // namespace Platform
