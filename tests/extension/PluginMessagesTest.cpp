// The plugin object driven through OnMessage as the host drives it: command states, the share
// panel, the session port, starting and stopping sharing and what the user sees when a start
// fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/extension/ExtensionFixture.h"
#include "tests/extension/PortBlocker.h"

namespace {

using namespace ExtensionTest;

// The fixture adds nothing to PluginFixture. Each TEST_F here uses its host, plugin and session,
// and its helpers Send, StateOf, OpenPanel and Get.
class PluginMessagesTest : public PluginFixture {};

// One row of the command-state table. `handled` is the flag StateOf must report, and `idle` and
// `running` are the results expected while sharing is stopped or running.
struct StateCase {
  int command;
  int handled;
  std::intptr_t idle;
  std::intptr_t running;
};

// A short alias so that rows for unanswered commands line up. kUntouched is what the result still
// holds when the plugin never writes it.
constexpr std::intptr_t kNone = kUntouched;

// Commands that are not answered keep whatever the host put into the result.
constexpr StateCase kStates[] = {
    {Command::Start, 1, kEnabled, kDisabled},
    {Command::SessionSettings, 1, kEnabled, kDisabled},
    {Command::Stop, 1, kDisabled, kEnabled},
    {Command::SharingLink, 1, kDisabled, kEnabled},
    {Command::Transfers, 1, kDisabled, kEnabled},
    {Command::SaveLayout, 0, kNone, kNone},
    {Command::LoadLayout, 0, kNone, kNone},
    {34999, 0, kNone, kNone},
    {35007, 0, kNone, kNone},
    {Message::ShowPanel, 0, kNone, kNone},
};

// The table is checked three times: before any panel exists, while sharing and after Stop. The
// answers must therefore depend only on whether sharing runs.
TEST_F(PluginMessagesTest, CommandStatesFollowWhetherSharingRuns) {
  // `when` tags each failure with the pass it came from, so a broken row shows which of the three
  // phases disagreed.
  const auto expectStates = [&](bool running, const char* when) {
    for (const StateCase& state : kStates) {
      const Answer answer = StateOf(state.command);
      EXPECT_EQ(answer.handled, state.handled) << state.command << " " << when;
      // Start and SessionSettings swap with Stop, SharingLink and Transfers between enabled and
      // disabled. Unanswered rows expect kNone in both columns.
      EXPECT_EQ(answer.result, running ? state.running : state.idle) << state.command << " " << when;
    }
  };
  expectStates(false, "before the panel");
  OpenPanelAndStartSharing();
  expectStates(true, "while sharing");
  // Stop is sent as a command here, not as a state query. After it returns, the third pass expects
  // the idle column again.
  EXPECT_EQ(Send(Command::Stop).handled, 1);
  expectStates(false, "after stop");
  // OnMessage is called directly with a null result pointer. The state query must still return 1
  // rather than fault on the missing destination.
  EXPECT_EQ(plugin->OnMessage(Message::CommandState, 0, Command::Start, nullptr), 1);
}

TEST_F(PluginMessagesTest, AnswersTheHostNotificationAndIgnoresUnknownCodes) {
  // The codes below include 34999 and 35007, which sit just outside the toolbar ids 35000 to
  // 35006, and values between the message codes.
  EXPECT_EQ(Send(Message::HostNotification).handled, 1);
  for (const int code : {0, 1, 20001, 20501, 29999, 30001, 34999, 35007, 40000}) {
    const Answer answer = Send(code);
    EXPECT_EQ(answer.handled, 0) << code;
    // An ignored code must leave the host's result exactly as it was, not zero it.
    EXPECT_EQ(answer.result, kUntouched) << code;
  }
}

// The panel is opened with no configured port, and then ShowPanel is sent again.
TEST_F(PluginMessagesTest, ThePanelIsBuiltOnceWithItsSevenToolbarCommandsInOrder) {
  OpenPanel(std::nullopt);
  QMHost::MemoryPanel* panel = host.Panel();
  EXPECT_EQ(Send(Message::ShowPanel).handled, 1);

  // The same pointer, three controls and a single prompt line show that the second ShowPanel built
  // nothing again. The prompt names 9001 because no port was configured.
  EXPECT_EQ(host.Panel(), panel);
  EXPECT_EQ(panel->Controls().size(), 3u);
  EXPECT_EQ(CountLogLines("Press 'START' to start listening on port 9001"), 1u);
  struct Button {
    int command;
    int image;
    std::uint32_t flags;
  };
  // The toolbar order is not the id order: 35005 and 35006 sit between 35001 and 35002. The last
  // two buttons lack the 0x100000 bit that the first five carry.
  constexpr Button kButtons[] = {{35000, 130, 0x102001}, {35001, 131, 0x102001}, {35005, 157, 0x102001},
                                 {35006, 142, 0x102001}, {35002, 135, 0x102001}, {35003, 124, 0x2001},
                                 {35004, 123, 0x2001}};
  const auto& shown = host.ButtonBar()->Buttons();
  ASSERT_EQ(shown.size(), std::size(kButtons));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].commandId, kButtons[i].command) << i;
    EXPECT_EQ(shown[i].imageIndex, kButtons[i].image) << i;
    const QMHost::MemoryCommand* command = host.Commands().Find(kButtons[i].command);
    ASSERT_NE(command, nullptr) << i;
    EXPECT_EQ(command->Flags(), kButtons[i].flags) << i;
    // The cast binds first, then << before |. For 35002 the key is (130 + 2) << 16 | 99 = 8650752
    // + 99 = 8650851.
    const std::uint32_t textKey = static_cast<std::uint32_t>(130 + kButtons[i].command - 35000) << 16 | 99;
    EXPECT_EQ(command->TextKey(), textKey) << i;
  }
  // The menu command of the initialise step and the seven toolbar commands, each registered once.
  EXPECT_EQ(host.Commands().Commands().size(), 8u);
}

// Initialise is called by hand instead of through OpenPanel, so that panel creation is already set
// to fail when the plugin asks for its panel.
TEST_F(PluginMessagesTest, AFailedPanelIsLoggedOnceAndSharingCannotStart) {
  host.SetPanelCreationFails(true);
  plugin->SetHostApplication(&host);
  plugin->Initialise(&host);
  // Both ShowPanel requests report handled, yet the count below expects exactly one failure entry,
  // so the second request logs nothing more.
  EXPECT_EQ(Send(Message::ShowPanel).handled, 1);
  EXPECT_EQ(Send(Message::ShowPanel).handled, 1);

  // Only entries with category 0, level 30 and this exact text are counted, so other log lines are
  // not mistaken for the failure.
  const auto failures = std::count_if(host.LogEntries().begin(), host.LogEntries().end(), [](const auto& entry) {
    return entry.category == 0 && entry.level == 30 && entry.text == "Failed to create HttpShare UI - Error : 64";
  });
  EXPECT_EQ(failures, 1);

  // With no panel, Start is still handled but ends in one message box instead of sharing.
  EXPECT_EQ(Send(Command::Start).handled, 1);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Web Access");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Could not start Web Access: Invalid sharing view or port");
  EXPECT_EQ(host.MessageBoxes()[0].flags, 0x30u);
  EXPECT_FALSE(IsRunning());
}

// This is a plain TEST rather than the fixture, because each case builds its own host and plugin
// so that a configured port cannot carry over into the next case.
TEST(SessionPortTest, TheConfiguredPortIsUsedWhenValidElse9001) {
  struct PortCase {
    std::optional<int> configured;
    int session;
  };
  // 0, -1 and 65536 lie outside 1 to 65535 and fall back to 9001, as an absent setting does. 1 and
  // 65535 are the accepted bounds.
  constexpr PortCase kCases[] = {{std::nullopt, 9001}, {0, 9001},   {65536, 9001}, {-1, 9001}, {1, 1},
                                 {65535, 65535},       {8080, 8080}};
  for (const PortCase& portCase : kCases) {
    QMHost::MemoryHostApplication host;
    QMHost::ExtensionLibrary::PluginPtr plugin = Library().CreatePlugin();
    QMHost::HostSession session(host, *plugin);
    // The setting is written only when the case has a value, so the nullopt case tests a missing
    // key rather than a stored default.
    if (portCase.configured) host.Config().SetInteger(u"config/general/port", u"value", *portCase.configured);
    session.OpenPanel();
    ASSERT_NE(host.TextView(), nullptr);
    const std::vector<std::u16string> appends = host.TextView()->Appends();
    ASSERT_FALSE(appends.empty());
    // The first appended text must be the prompt, newline included. value_or(-999) labels the
    // absent-setting case in a failure message.
    EXPECT_EQ(TestSupport::U8(appends.front()),
              "Press 'START' to start listening on port " + std::to_string(portCase.session) + "\n")
        << portCase.configured.value_or(-999);
  }
}

// The blocker holds a loopback listening port, so a start on that port cannot bind.
TEST_F(PluginMessagesTest, AStartOnAPortInUseShowsWhyAndALaterStartBeginsAfresh) {
  TestSupport::PortBlocker blocker;
  OpenPanel(blocker.Port());
  // StartSharing returns the failure text when the start fails and no value when it succeeds.
  const std::optional<std::u16string> failure = session.StartSharing();

  ASSERT_TRUE(failure.has_value());
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const QMHost::MessageBoxCall& box = host.MessageBoxes()[0];
  EXPECT_EQ(box.caption, u"Web Access");
  EXPECT_EQ(box.flags, 0x30u);
  const std::string text = TestSupport::U8(box.text);
  constexpr std::string_view kPrefix = "Could not start Web Access: ";
  EXPECT_TRUE(text.starts_with(kPrefix)) << text;
  // The text must name the port as ":<port>", for example ":49152" for a blocker holding 49152.
  EXPECT_NE(text.find(":" + std::to_string(blocker.Port())), std::string::npos) << text;
  EXPECT_TRUE(TestSupport::SaysThePortIsInUse(text)) << text;
  EXPECT_FALSE(IsRunning());
  // After the failure, Start is enabled again, and no "Sharing stopped" line is logged because
  // nothing had started.
  EXPECT_EQ(StateOf(Command::Start).result, kEnabled);
  EXPECT_EQ(CountLogLines("Sharing stopped"), 0u);

  // A second start on a free port must serve, so the failed attempt left nothing half-started
  // behind.
  StartSharingOnFreePort();
  EXPECT_TRUE(IsRunning());
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(PluginMessagesTest, StartWhileSharingIsQuietAndStopThenStartServesAgain) {
  OpenPanelAndStartSharing();
  ASSERT_TRUE(IsRunning());
  // The box count is remembered so that the repeated Start can be shown to add none.
  const std::size_t boxes = host.MessageBoxes().size();

  // A Start while already running is handled quietly: no new box, and the start log line stays at
  // one.
  EXPECT_EQ(Send(Command::Start).handled, 1);
  EXPECT_EQ(host.MessageBoxes().size(), boxes);
  EXPECT_EQ(CountLogLines("Sharing started without a password"), 1u);
  EXPECT_EQ(Get("/").status, 200);

  EXPECT_EQ(Send(Command::Stop).handled, 1);
  EXPECT_FALSE(IsRunning());
  EXPECT_EQ(CountLogLines("Sharing stopped"), 1u);
  // Status 0 means no HTTP answer arrived at all.
  EXPECT_EQ(Get("/").status, 0) << "nothing may answer after Stop";

  // A restart after Stop logs a second start line and serves 200 again.
  EXPECT_FALSE(session.StartSharing().has_value());
  EXPECT_EQ(CountLogLines("Sharing started without a password"), 2u);
  EXPECT_EQ(Get("/").status, 200);
}

}  // namespace
