// What the plugin asks of the host when it is initialised, and what it gives back when it is
// shut down or deleted.
#include <gtest/gtest.h>

#include "tests/extension/ExtensionFixture.h"

namespace {

using namespace ExtensionTest;

class PluginLifecycleTest : public PluginFixture {};

// The text key is compared as given, for both texts of the command.
constexpr std::uint32_t kPanelCommandTextKey = 0x640063;

// Gives null when either the Tools menu or its submenu is absent, so the variants that remove them
// can be checked without a crash.
QMHost::MemoryMenu* ToolsSubMenu(QMHost::MemoryHostApplication& host) {
  QMHost::MemoryMenu* menu = host.Menus().Menu(QMHost::kToolsMenuKey);
  return menu == nullptr ? nullptr : menu->FindSubMenu(QMHost::kToolsSubMenuKey);
}

TEST_F(PluginLifecycleTest, InitialiseLogsRegistersTheNamedCommandAndAddsItToTheMenu) {
  plugin->SetHostApplication(&host);
  EXPECT_EQ(plugin->Initialise(&host), 0);

  // Only the first log entry is checked; further entries may follow it.
  ASSERT_FALSE(host.LogEntries().empty());
  EXPECT_EQ(host.LogEntries()[0].category, 0);
  EXPECT_EQ(host.LogEntries()[0].level, 1);
  EXPECT_EQ(host.LogEntries()[0].text, "Loading... Parameter");

  const QMHost::MemoryCommand* command = host.Commands().Find(Message::ShowPanel);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Flags(), 0x801u);
  EXPECT_EQ(command->TextKey(), kPanelCommandTextKey);
  EXPECT_EQ(command->SecondTextKey(), kPanelCommandTextKey);

  ASSERT_EQ(host.NamedCommands().Records().size(), 1u);
  const QMHost::MemoryNamedCommandRegistry::Record& record = host.NamedCommands().Records()[0];
  EXPECT_EQ(record.recordSize, 64u);
  EXPECT_EQ(record.name, u"open-web-access");
  EXPECT_EQ(record.label, host.LabelText(kPanelCommandTextKey));
  EXPECT_EQ(record.secondText, host.SecondText(kPanelCommandTextKey));
  EXPECT_EQ(record.caption, u"Web access");
  EXPECT_EQ(record.reserved1, 0u);
  EXPECT_EQ(record.reserved2, 0u);
  EXPECT_EQ(record.parameter, u"30000");
  // The host answered 0 for the record, so the name is bound to the command directly.
  ASSERT_EQ(host.NamedCommands().Names().size(), 1u);
  EXPECT_EQ(host.NamedCommands().Names()[0].name, u"open-web-access");
  EXPECT_EQ(host.NamedCommands().Names()[0].commandId, Message::ShowPanel);
  // The registry is handed back once after registering, as type 3400, and the released object is
  // the registry itself.
  ASSERT_EQ(host.ReleasedObjects().size(), 1u);
  EXPECT_EQ(host.ReleasedObjects()[0].type, 3400);
  EXPECT_EQ(host.ReleasedObjects()[0].object, &host.NamedCommands());

  ASSERT_NE(ToolsSubMenu(host), nullptr);
  ASSERT_EQ(ToolsSubMenu(host)->Commands().size(), 1u);
  EXPECT_EQ(ToolsSubMenu(host)->Commands()[0].commandId, Message::ShowPanel);
  EXPECT_EQ(ToolsSubMenu(host)->Commands()[0].a, 1);
  EXPECT_EQ(ToolsSubMenu(host)->Commands()[0].b, 0);
}

// Each variant builds its own host and plugin, so nothing carries over from one variant to the
// next.
TEST(InitialiseHostVariantsTest, WhatIsRegisteredDependsOnWhatTheHostOffers) {
  struct Variant {
    const char* name;
    void (*arrange)(QMHost::MemoryHostApplication&);
    bool commandRegistered;
    std::size_t namesBound;
    std::size_t registryReleases;
    bool addedToMenu;
  };
  // Traced: with a register answer of 1 the command is still registered and the registry released,
  // but no name is bound; with no registry nothing is released; removing the menu or the submenu
  // leaves the command unregistered and no menu entry added.
  const Variant kVariants[] = {
      {"registry takes the record", [](auto& host) { host.NamedCommands().SetRegisterAnswer(1); }, true, 0, 1, true},
      {"no registry", [](auto& host) { host.SetNamedCommandRegistryAvailable(false); }, true, 0, 0, true},
      {"no menu", [](auto& host) { host.Menus().RemoveMenu(QMHost::kToolsMenuKey); }, false, 0, 0, false},
      {"no submenu",
       [](auto& host) { host.Menus().Menu(QMHost::kToolsMenuKey)->RemoveSubMenu(QMHost::kToolsSubMenuKey); }, false, 0,
       0, false},
  };
  for (const Variant& variant : kVariants) {
    QMHost::MemoryHostApplication host;
    variant.arrange(host);
    QMHost::ExtensionLibrary::PluginPtr plugin = Library().CreatePlugin();
    plugin->SetHostApplication(&host);
    EXPECT_EQ(plugin->Initialise(&host), 0) << variant.name;
    ASSERT_FALSE(host.LogEntries().empty()) << variant.name;
    EXPECT_EQ(host.LogEntries()[0].text, "Loading... Parameter") << variant.name;
    EXPECT_EQ(host.Commands().Find(Message::ShowPanel) != nullptr, variant.commandRegistered) << variant.name;
    EXPECT_EQ(host.NamedCommands().Names().size(), variant.namesBound) << variant.name;
    EXPECT_EQ(host.ReleasedObjects().size(), variant.registryReleases) << variant.name;
    QMHost::MemoryMenu* subMenu = ToolsSubMenu(host);
    EXPECT_EQ(subMenu != nullptr && !subMenu->Commands().empty(), variant.addedToMenu) << variant.name;
  }
}

TEST_F(PluginLifecycleTest, ShutdownStopsSharingReleasesTheHostObjectsInOrderAndDestroysThePanel) {
  OpenPanelAndStartSharing();
  struct Released {
    int type;
    void* object;
  };
  // Each object is released as the interface it was handed out as.
  const Released kExpected[] = {{650, static_cast<Quillmoor::SDK::IFileWorkspaceView*>(host.LayoutView())},
                                {711, static_cast<Quillmoor::SDK::IToolbar*>(host.Toolbar())},
                                {670, static_cast<Quillmoor::SDK::IMultiDataTextView*>(host.TextView())},
                                {710, static_cast<Quillmoor::SDK::IButtonBar*>(host.ButtonBar())},
                                {1000, static_cast<Quillmoor::SDK::IPanel*>(host.Panel())}};
  // Counts the releases made before shutdown, such as the registry's, so only shutdown's releases
  // are compared.
  const std::size_t releasedBefore = host.ReleasedObjects().size();

  std::uint8_t flag = 0;
  EXPECT_EQ(plugin->Shutdown(&flag), 1);

  ASSERT_EQ(host.ReleasedObjects().size() - releasedBefore, std::size(kExpected));
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    const QMHost::ReleasedObject& released = host.ReleasedObjects()[releasedBefore + i];
    EXPECT_EQ(released.type, kExpected[i].type) << i;
    EXPECT_EQ(released.object, kExpected[i].object) << i;
    EXPECT_NE(released.object, nullptr) << i;
  }
  ASSERT_EQ(host.DestroyedPanels().size(), 1u);
  EXPECT_EQ(host.DestroyedPanels()[0].type, 1000);
  // The destroyed panel's handle must resolve to the same panel object that was released.
  EXPECT_EQ(host.ObjectAt(host.DestroyedPanels()[0].handle), host.Panel());
  // With the flag clear, the plain closing call is made once and the with-panel call not at all.
  EXPECT_EQ(host.ClosingCalls(), 1);
  EXPECT_EQ(host.ClosingWithPanelCalls(), 0);

  EXPECT_EQ(CountLogLines("Sharing stopped"), 1u);
  // Status 0 is the result expected when nothing answers on the port.
  EXPECT_EQ(Get("/").status, 0) << "nothing may answer after shutdown";
  EXPECT_FALSE(IsRunning());
}

TEST_F(PluginLifecycleTest, AfterShutdownSharingCannotStartAndNothingMoreIsLogged) {
  OpenPanelAndStartSharing();
  std::uint8_t flag = 0;
  plugin->Shutdown(&flag);
  const std::size_t lines = LogLines().size();

  // After shutdown each command is still answered as handled (1), but it has no effect.
  EXPECT_EQ(Send(Command::Start).handled, 1);
  EXPECT_FALSE(IsRunning());
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, u"Could not start Web Access: Invalid sharing view or port");
  // Queued file answers would let Load and Save reach a file if they still acted; zero opened XML
  // documents shows that neither one did.
  host.QueueOpenFileAnswer(u"/nonexistent/layout.xml");
  host.QueueSaveFileAnswer(u"/nonexistent/layout.xml");
  EXPECT_EQ(Send(Command::LoadLayout).handled, 1);
  EXPECT_EQ(Send(Command::SaveLayout).handled, 1);
  EXPECT_EQ(host.OpenXmlDocuments(), 0);
  // Not one log line is added after shutdown.
  EXPECT_EQ(LogLines().size(), lines);
}

TEST(ShutdownFlagTest, TheClosingCallFollowsTheFlagAndMessage20002ClearsIt) {
  struct Case {
    const char* name;
    std::optional<std::uint8_t> flag;  // nothing: the host's shutdown message instead
    int closing;
    int closingWithPanel;
  };
  // Traced: flag 0 gives one closing call; flag 1 gives one closing-with-panel call instead;
  // message 20002 acts as a cleared flag; in each case the panel is destroyed once.
  const Case kCases[] = {{"flag clear", 0, 1, 0}, {"flag set", 1, 0, 1}, {"message 20002", std::nullopt, 1, 0}};
  for (const Case& shutdown : kCases) {
    QMHost::MemoryHostApplication host;
    QMHost::ExtensionLibrary::PluginPtr plugin = Library().CreatePlugin();
    // The temporary session opens the panel and ends with this statement, while the host and the
    // plugin outlive it.
    QMHost::HostSession(host, *plugin).OpenPanel();
    std::uint8_t flag = shutdown.flag.value_or(0);
    std::intptr_t result = 0;
    const int answer =
        shutdown.flag ? plugin->Shutdown(&flag) : plugin->OnMessage(Message::ShutdownRequest, 0, 0, &result);
    EXPECT_EQ(answer, 1) << shutdown.name;
    EXPECT_EQ(host.ClosingCalls(), shutdown.closing) << shutdown.name;
    EXPECT_EQ(host.ClosingWithPanelCalls(), shutdown.closingWithPanel) << shutdown.name;
    EXPECT_EQ(host.DestroyedPanels().size(), 1u) << shutdown.name;
  }
}

// Without an open panel, shutdown releases nothing more, yet it still makes its closing call once.
TEST_F(PluginLifecycleTest, ShutdownBeforeThePanelReleasesNothing) {
  plugin->SetHostApplication(&host);
  plugin->Initialise(&host);
  const std::size_t releasedBefore = host.ReleasedObjects().size();
  std::uint8_t flag = 0;
  EXPECT_EQ(plugin->Shutdown(&flag), 1);
  EXPECT_EQ(host.ReleasedObjects().size(), releasedBefore);
  EXPECT_EQ(host.ClosingCalls(), 1);
}

TEST_F(PluginLifecycleTest, DeletingThePluginWhileSharingStopsTheServer) {
  OpenPanelAndStartSharing();
  ASSERT_EQ(Get("/").status, 200);

  // Destroying the plugin while the server runs must stop the server and log the stop once; the
  // host, declared first, outlives the plugin.
  plugin.reset();

  EXPECT_EQ(Get("/").status, 0) << "the server must not outlive its plugin";
  EXPECT_EQ(CountLogLines("Sharing stopped"), 1u);
}

}  // namespace
