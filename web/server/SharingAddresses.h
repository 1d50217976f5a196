// The addresses under which other devices reach this machine's share, best first, with the
// loopback entry last. The adapter facts come from the platform layer; the ordering rules are
// pure so they can be checked with made-up adapters.
#pragma once

#include <string>
#include <vector>

#include "platform/NetworkAdapters.h"

namespace WebAccess {

struct SharingAddress {
  std::u16string label;
  std::u16string url;
  bool localOnly = false;
};

// "http://" address ":" port "/"; empty for an empty address or a port outside 1..65535.
std::u16string MakeSharingUrl(const std::u16string& address, int port);

// The machine's sharing addresses; empty for a port outside 1..65535.
std::vector<SharingAddress> GetSharingAddresses(int port);

// The ordering rules applied to the given adapters (in the order the system returned them).
std::vector<SharingAddress> SharingAddressesFor(const std::vector<Platform::NetworkAdapter>& adapters, int port);

}  // namespace WebAccess
