// Who gets room for message bytes at once, who waits, and in which order waiters are served,
// across several client addresses (the network tests can only show one at a time).
#include "web/http/detail/MessageBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WebAccess::Http::detail {
namespace {

constexpr std::size_t kTotal = 100;
constexpr std::size_t kPerAddress = 40;

// Records each grant as it is made and keeps its room until told to give it back.
class Grants {
 public:
  MessageBudget::Grant For(std::string name) {
    return [this, name](MessageReservation room) { granted_.push_back(Granted{name, std::move(room)}); };
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto const& grant : granted_) names.push_back(grant.name);
    return names;
  }
  void GiveBack(std::string const& name) {
    for (auto& grant : granted_)
      if (grant.name == name) grant.room = MessageReservation();
  }

 private:
  struct Granted {
    std::string name;
    MessageReservation room;
  };
  std::vector<Granted> granted_;
};

class MessageBudgetTest : public ::testing::Test {
 protected:
  std::shared_ptr<MessageBudget> budget = std::make_shared<MessageBudget>(MessageBudgetLimits{kTotal, kPerAddress});
  Grants grants;

  std::optional<MessageReservation> Reserve(std::string const& address, std::size_t bytes, std::string name) {
    return budget->Reserve(address, bytes, 0, grants.For(std::move(name)));
  }
};

TEST_F(MessageBudgetTest, RoomWithinBothLimitsIsGrantedAtOnceAndGivenBackWhenDropped) {
  auto first = Reserve("10.0.0.1", 40, "first");
  auto second = Reserve("10.0.0.2", 40, "second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(budget->HeldBytes(), 80u);
  first.reset();
  EXPECT_EQ(budget->HeldBytes(), 40u);
  EXPECT_EQ(budget->LargestHeldBytes(), 80u);
  EXPECT_EQ(budget->Waits(), 0u);
}

TEST_F(MessageBudgetTest, AWaiterForTheRunIsServedInOrderWhenRoomComesBack) {
  auto a = Reserve("10.0.0.1", 40, "a");
  auto b = Reserve("10.0.0.2", 40, "b");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(Reserve("10.0.0.3", 30, "large"));
  // Smaller, and it would fit, but it does not overtake the one waiting before it.
  EXPECT_FALSE(Reserve("10.0.0.4", 10, "small"));
  EXPECT_TRUE(grants.Names().empty());
  a.reset();
  EXPECT_EQ(grants.Names(), (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(budget->HeldBytes(), 80u);
  EXPECT_EQ(budget->Waits(), 2u);
}

TEST_F(MessageBudgetTest, AnAddressHoldingItsShareWaitsWithoutHoldingUpOthers) {
  auto held = Reserve("10.0.0.1", 35, "held");
  ASSERT_TRUE(held);
  EXPECT_FALSE(Reserve("10.0.0.1", 10, "same address"));
  EXPECT_TRUE(Reserve("10.0.0.2", 10, "other address"));
  held->ShrinkTo(30);
  EXPECT_EQ(grants.Names(), (std::vector<std::string>{"same address"}));
}

// No request can be too large ever to be granted, or its connection would wait for ever.
// What the one asking holds already (the head of its message) does not count against it.
TEST_F(MessageBudgetTest, ARequestBeyondTheLimitsIsGrantedOnceNobodyElseHoldsAnything) {
  auto head = Reserve("10.0.0.1", 10, "head");
  auto other = Reserve("10.0.0.2", 10, "other");
  ASSERT_TRUE(head && other);
  EXPECT_FALSE(budget->Reserve("10.0.0.1", 2 * kTotal, head->Bytes(), grants.For("huge")));
  other.reset();
  EXPECT_EQ(grants.Names(), (std::vector<std::string>{"huge"}));
  EXPECT_EQ(budget->HeldBytes(), 2 * kTotal + 10);
}

// A grant whose connection has gone is dropped by its callback; the room passes on to the next.
TEST_F(MessageBudgetTest, AGrantNobodyTakesPassesTheRoomOn) {
  auto held = Reserve("10.0.0.1", 40, "held");
  auto other = Reserve("10.0.0.2", 40, "other");
  ASSERT_TRUE(held && other);
  std::vector<std::string> order;
  EXPECT_FALSE(budget->Reserve("10.0.0.3", 40, 0, [&](MessageReservation) { order.push_back("gone"); }));
  EXPECT_FALSE(budget->Reserve("10.0.0.4", 40, 0, [&](MessageReservation room) {
    order.push_back("kept");
    grants.For("kept")(std::move(room));
  }));
  held.reset();
  EXPECT_EQ(order, (std::vector<std::string>{"gone", "kept"}));
  EXPECT_EQ(budget->HeldBytes(), 80u);
}

TEST_F(MessageBudgetTest, SplitAndMergedRoomIsCountedOnceAndGivenBackWhole) {
  auto room = Reserve("10.0.0.1", 30, "room");
  ASSERT_TRUE(room);
  MessageReservation part = room->Split(10);
  EXPECT_EQ(room->Bytes(), 20u);
  EXPECT_EQ(budget->HeldBytes(), 30u);
  room->Merge(std::move(part));
  EXPECT_EQ(room->Bytes(), 30u);
  room.reset();
  EXPECT_EQ(budget->HeldBytes(), 0u);
  EXPECT_TRUE(Reserve("10.0.0.1", kPerAddress, "whole share again"));
}

}  // namespace
}  // namespace WebAccess::Http::detail
