#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "host/MemoryHostApplication.h"
#include "host/MemoryWorkspaceView.h"
#include "tests/support/TempDir.h"

namespace {

namespace SDK = Quillmoor::SDK;
using QMHost::MemoryHostApplication;
using TestSupport::TempDir;
using TestSupport::U16;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HostApplicationTest, MessageBoxesTakeQueuedAnswersThenTheirFirstButtonOrTheDefault) {
  MemoryHostApplication host;
  host.QueueMessageBoxAnswer(7);
  EXPECT_EQ(host.MessageBox(u"Remove", u"Sure?", 0x24), 7);
  EXPECT_EQ(host.MessageBox(u"Remove", u"Sure?", 0x24), 6);
  EXPECT_EQ(host.MessageBox(u"Web Access", u"Failed", 0x30), 1);
  host.SetDefaultMessageBoxAnswer(2);
  EXPECT_EQ(host.MessageBox(u"Web Access", u"Failed", 0x10), 2);
  ASSERT_EQ(host.MessageBoxes().size(), 4u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Remove");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Sure?");
  EXPECT_EQ(host.MessageBoxes()[0].flags, 0x24u);
}

TEST(HostApplicationTest, InputAndFileDialogsAreCancelledUnlessScripted) {
  MemoryHostApplication host;
  EXPECT_EQ(host.InputBox(u"Caption", u"Prompt"), std::nullopt);
  host.QueueInputBoxAnswer(std::u16string(1500, u'x'));
  EXPECT_EQ(host.InputBox(u"Caption", u"Prompt")->size(), MemoryHostApplication::kInputBoxCapacity);

  SDK::FileDialogRecord record;
  record.filter = u"filter";
  EXPECT_FALSE(host.SaveFileDialog(record));
  host.QueueOpenFileAnswer(u"/tmp/layout.xml");
  EXPECT_TRUE(host.OpenFileDialog(record));
  EXPECT_EQ(record.path, u"/tmp/layout.xml");
  ASSERT_EQ(host.FileDialogs().size(), 2u);
  EXPECT_EQ(host.FileDialogs()[1].kind, QMHost::FileDialogKind::Open);
  EXPECT_EQ(host.FileDialogs()[1].record.filter, u"filter");
}

TEST(HostApplicationTest, ScalesSizesAndReportsItsVersionAtByte384) {
  MemoryHostApplication host;
  EXPECT_EQ(host.ScaleSize(100), 100);
  host.SetDpi(144);
  EXPECT_EQ(host.ScaleSize(27), 41);  // 40.5 rounds up

  host.SetHostVersion(u"Quillmoor 12.5");
  std::array<std::uint8_t, 1152> record{};
  record.fill(0xAA);
  host.HostInfo(record);
  std::u16string version(14, u'\0');
  std::memcpy(version.data(), record.data() + 384, 14 * sizeof(char16_t));
  EXPECT_EQ(version, u"Quillmoor 12.5");
  EXPECT_EQ(record[384 + 28], 0);
  EXPECT_EQ(record[383], 0);
}

TEST(HostApplicationTest, PanelControlsAreHandedOutByTypeAndHandle) {
  MemoryHostApplication host;
  const SDK::HostHandle panelHandle = host.CreatePanel({SDK::HostObjectType::Panel, 0x1000000, 0x10067, {}});
  auto* panel = dynamic_cast<SDK::IPanel*>(host.GetHostObject(SDK::HostObjectType::Panel, panelHandle));
  ASSERT_NE(panel, nullptr);
  const SDK::HostHandle toolbarHandle = panel->AddControl({SDK::HostObjectType::ButtonBar, 0x17000});
  auto* toolbar = dynamic_cast<SDK::IToolbar*>(host.GetHostObject(SDK::HostObjectType::Toolbar, toolbarHandle));
  ASSERT_NE(toolbar, nullptr);
  EXPECT_NE(host.GetHostObject(SDK::HostObjectType::ButtonBar, toolbar->BarHandle()), nullptr);
  const SDK::HostHandle viewHandle = panel->AddControl({SDK::HostObjectType::FileWorkspaceView});
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::FileWorkspaceView, viewHandle), host.LayoutView());
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::TextView, viewHandle), nullptr);

  host.ReleaseHostObject(SDK::HostObjectType::FileWorkspaceView, host.LayoutView());
  ASSERT_EQ(host.ReleasedObjects().size(), 1u);
  EXPECT_EQ(host.ReleasedObjects()[0].type, SDK::HostObjectType::FileWorkspaceView);

  host.SetPanelCreationFails(true);
  const SDK::HostHandle failed = host.CreatePanel({SDK::HostObjectType::Panel, 0x1000000, 0x10067, {}});
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::Panel, failed), nullptr);
}

TEST(HostApplicationTest, XmlDocumentsWriteAttributesInOrderAndReadThemBack) {
  TempDir temp;
  const auto file = temp / "doc.xml";
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  SDK::IXmlElement* root = document->CreateRoot(u"DIDozIdadar");
  SDK::IXmlElement* item = root->AddChild(u"item");
  item->SetStringAttribute(u"displayName", u"Fotos & \"Bilder\" <ä>");
  item->SetStringAttribute(u"target", u"");
  item->SetIntegerAttribute(u"access", 7);
  item->SetStringAttribute(u"displayName", u"Fotos");  // rewriting keeps the attribute's place
  root->AddChild(u"other");
  root->AddChild(u"item")->SetStringAttribute(u"displayName", std::u16string(2000, u'n'));
  EXPECT_TRUE(document->Save(U16(file), true, 0));
  document->Release();
  EXPECT_EQ(host.OpenXmlDocuments(), 0);

  const std::string text = ReadAll(file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_NE(text.find("<item displayName=\"Fotos\" target=\"\" access=\"7\""), std::string::npos);

  SDK::IXmlDocument* loaded = host.NewXmlDocument();
  SDK::IXmlElement* loadedRoot = loaded->Load(U16(file), true);
  ASSERT_NE(loadedRoot, nullptr);
  SDK::IXmlElement* first = loadedRoot->FirstChild(u"item");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->StringAttribute(u"displayName", 1024), u"Fotos");
  EXPECT_EQ(first->StringAttribute(u"missing", 1024), std::nullopt);
  EXPECT_EQ(first->IntegerAttribute(u"access"), 7);
  EXPECT_EQ(first->IntegerAttribute(u"target"), std::nullopt);
  SDK::IXmlElement* second = first->NextSibling(u"item");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->StringAttribute(u"displayName", 1024)->size(), 1024u);
  EXPECT_EQ(second->NextSibling(u"item"), nullptr);
  EXPECT_EQ(loadedRoot->FirstChild(u"item"), first);
  loaded->Release();
}

TEST(HostApplicationTest, XmlIntegerAttributesAcceptOnlyWholeDecimalNumbers) {
  TempDir temp;
  const auto file = temp.WriteFile(
      "ints.xml", "<r a=\"7\" b=\" -12 \" c=\"+3\" d=\"7x\" e=\"\" f=\"99999999999999999999\" g=\"0x10\"/>");
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  SDK::IXmlElement* root = document->Load(U16(file), false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->IntegerAttribute(u"a"), 7);
  EXPECT_EQ(root->IntegerAttribute(u"b"), -12);
  EXPECT_EQ(root->IntegerAttribute(u"c"), 3);
  for (const char16_t* name : {u"d", u"e", u"f", u"g", u"h"}) {
    EXPECT_EQ(root->IntegerAttribute(name), std::nullopt) << TestSupport::U8(name);
  }
  document->Release();
}

TEST(HostApplicationTest, XmlLoadOfSomethingElseGivesNoRoot) {
  TempDir temp;
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  EXPECT_EQ(document->Load(U16(temp.WriteFile("bad.xml", "this is <not xml")), true), nullptr);
  EXPECT_EQ(document->Load(U16(temp / "missing.xml"), true), nullptr);
  document->Release();
}

}  // namespace
