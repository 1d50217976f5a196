// Which connections make way for a new one, across several client addresses (the network tests
// can only connect from one).
#include "web/http/detail/ConnectionLedger.h"
#include "web/http/detail/Worker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace WebAccess::Http::detail {
namespace {

struct Held {
  char const* address;
  bool established;
  bool refused = false;  // answered by the before hook, never signed in
};

struct LedgerCase {
  char const* name;
  ConnectionLimits limits;
  std::vector<Held> open;  // in order of arrival
  char const* newcomer;
  bool admitted;
  // Positions in `open` of the connections that make way, each with whether it is to be spared
  // should it have become established meanwhile.
  std::vector<std::pair<std::size_t, bool>> victims;
};

std::vector<LedgerCase> const kCases = {
    {"room left: nobody makes way", {4, 4}, {{"a", true}, {"b", false}}, "c", true, {}},
    {"full: the oldest not yet signed in goes, from the largest holder of such",
     {4, 4},
     {{"a", true}, {"b", false}, {"a", false}, {"a", false}},
     "c",
     true,
     {{2, true}}},
    {"full: one already refused goes before an older one still on its first request",
     {4, 4},
     {{"a", false}, {"a", false, true}, {"b", true}, {"b", true}},
     "c",
     true,
     {{1, true}}},
    {"full of signed-in: the largest holder gives up its oldest",
     {4, 4},
     {{"b", true}, {"a", true}, {"a", true}, {"a", true}},
     "c",
     true,
     {{1, false}}},
    {"full of signed-in, evenly held: the newcomer is refused",
     {4, 4},
     {{"a", true}, {"b", true}, {"c", true}, {"d", true}},
     "e",
     false,
     {}},
    {"full of signed-in: the largest holder does not make way for itself",
     {4, 4},
     {{"b", true}, {"a", true}, {"a", true}, {"a", true}},
     "a",
     false,
     {}},
    {"address at its cap: its own oldest not signed in goes",
     {100, 3},
     {{"a", false}, {"a", true}, {"a", false}, {"b", false}},
     "a",
     true,
     {{0, true}}},
    {"address at its cap, all signed in: the newcomer is refused",
     {100, 3},
     {{"a", true}, {"a", true}, {"a", true}, {"b", false}},
     "a",
     false,
     {}},
    // Every connection counts kDescriptorsPerHttpConnection (3) against the descriptor budget.
    {"descriptors run out: one not signed in goes",
     {100, 100, 9},
     {{"a", true}, {"b", false}, {"a", true}},
     "c",
     true,
     {{1, true}}},
    {"descriptors run out, all signed in and evenly held: the newcomer is refused",
     {100, 100, 6},
     {{"a", true}, {"b", true}},
     "c",
     false,
     {}},
    {"another address is not held back by one at its cap",
     {100, 3},
     {{"a", true}, {"a", true}, {"a", true}},
     "b",
     true,
     {}},
};

void PrintTo(LedgerCase const& c, std::ostream* out) {
  *out << c.name;
}

class ConnectionLedgerTest : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(ConnectionLedgerTest, ChoosesWhoMakesWay) {
  LedgerCase const& c = GetParam();
  ServerConfig config;
  ConnectionLedger ledger(c.limits);
  MessageBudget messages(MessageBudgetLimits{});
  Worker worker(config, ledger, messages);
  std::vector<std::uint64_t> ids;
  for (Held const& held : c.open) {
    auto const admission = ledger.Admit(held.address, worker);
    ASSERT_NE(admission.id, 0u) << held.address;
    ASSERT_TRUE(admission.victims.empty());
    if (held.established) ledger.MarkEstablished(admission.id);
    if (held.refused) ledger.MarkRefused(admission.id);
    ids.push_back(admission.id);
  }

  auto const admission = ledger.Admit(c.newcomer, worker);

  EXPECT_EQ(admission.id != 0, c.admitted);
  std::vector<std::pair<std::uint64_t, bool>> expected;
  for (auto const& [position, spare] : c.victims) expected.emplace_back(ids.at(position), spare);
  std::vector<std::pair<std::uint64_t, bool>> chosen;
  for (auto const& victim : admission.victims) chosen.emplace_back(victim.id, victim.onlyIfUnestablished);
  EXPECT_EQ(chosen, expected);
  EXPECT_EQ(ledger.Refused(), c.admitted ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionLedgerTest, ::testing::ValuesIn(kCases), [](auto const& info) {
  std::string name;
  for (char const ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// A victim that signs in before its worker closes it is spared and holds its place again, so the
// next newcomer pushes out as many as it takes to get back under the caps. Only victims that are
// let go count as evicted.
TEST(ConnectionLedgerRelease, SparedVictimHoldsItsPlaceAndOnlyClosedOnesCountAsEvicted) {
  ServerConfig config;
  ConnectionLedger ledger({2, 2});
  MessageBudget messages(MessageBudgetLimits{});
  Worker worker(config, ledger, messages);
  auto const first = ledger.Admit("a", worker).id;
  auto const second = ledger.Admit("a", worker).id;
  auto const third = ledger.Admit("a", worker);
  ASSERT_EQ(third.victims.size(), 1u);
  EXPECT_EQ(third.victims[0].id, first);
  ledger.MarkEstablished(first);

  auto const fourth = ledger.Admit("a", worker);

  ASSERT_NE(fourth.id, 0u);
  ASSERT_EQ(fourth.victims.size(), 2u);
  EXPECT_EQ(fourth.victims[0].id, second);
  EXPECT_EQ(fourth.victims[1].id, third.id);
  ledger.Release(second);
  ledger.Release(first);
  EXPECT_EQ(ledger.Evicted(), 1u);
}

// A newcomer refused after one connection was already chosen to make way for it pushes nobody
// out: the chosen one keeps its place.
TEST(ConnectionLedgerRelease, RefusedNewcomerLeavesEveryoneInPlace) {
  ServerConfig config;
  ConnectionLedger ledger({3, 2});
  MessageBudget messages(MessageBudgetLimits{});
  Worker worker(config, ledger, messages);
  ledger.MarkEstablished(ledger.Admit("d", worker).id);
  auto const c1 = ledger.Admit("c", worker).id;
  auto const c2 = ledger.Admit("c", worker).id;
  auto const c3 = ledger.Admit("c", worker);  // c1 is chosen, but signs in first and is spared
  ledger.MarkEstablished(c1);
  ledger.MarkEstablished(c2);

  auto const refused = ledger.Admit("c", worker);

  EXPECT_EQ(refused.id, 0u);
  EXPECT_TRUE(refused.victims.empty());
  // Still held and still first to make way, not marked as going: its release is no eviction.
  ledger.Release(c3.id);
  EXPECT_EQ(ledger.Evicted(), 0u);
}

// Becoming a WebSocket takes more descriptors: connections not yet signed in make way for that,
// signed-in ones never do; without room the connection stays as it was.
TEST(ConnectionLedgerGrow, OnlyConnectionsNotSignedInMakeWayForAWebSocket) {
  ServerConfig config;
  ConnectionLedger ledger({100, 100, 10});
  MessageBudget messages(MessageBudgetLimits{});
  Worker worker(config, ledger, messages);
  auto const socket = ledger.Admit("a", worker).id;
  ledger.MarkEstablished(socket);
  auto const pending = ledger.Admit("b", worker).id;
  auto const other = ledger.Admit("c", worker).id;
  ledger.MarkEstablished(other);

  auto const grown = ledger.Grow(socket, 2);
  ledger.Release(pending);
  auto const refused = ledger.Grow(other, 3);

  EXPECT_EQ(grown.id, socket);
  ASSERT_EQ(grown.victims.size(), 1u);
  EXPECT_EQ(grown.victims[0].id, pending);
  EXPECT_EQ(refused.id, 0u);
  EXPECT_TRUE(refused.victims.empty());
  // What was refused is not counted: exactly two more still fit.
  EXPECT_EQ(ledger.Grow(other, 2).id, other);
  EXPECT_EQ(ledger.Grow(other, 1).id, 0u);
}

}  // namespace
}  // namespace WebAccess::Http::detail
