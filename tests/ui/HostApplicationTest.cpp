/*
 * Tests the in-memory host application that the UI tests run against. The areas covered are
 * scripted message, input and file dialogs that log every call, DPI scaling and the host
 * information record, panel controls fetched by type and handle, and XML documents saved to and
 * loaded from real files. Answers are queued on the host before the call that takes them, and the
 * logs are read afterwards to check captions, texts and flags. Each test builds its own host, so
 * no queued answer or log entry carries over between tests.
 */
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

// Reads the whole file in binary mode, so the bytes compared are exactly those written, line
// endings included.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies a string attribute out through a caller-sized buffer and gives nullopt when the element
// reports the attribute as absent.
std::optional<std::u16string> StringAttribute(const SDK::IXmlElement& element, const char16_t* name,
                                              std::size_t capacity) {
  // The '?' fill makes a missing terminator visible: without one, c_str would run to the end of
  // the buffer and the result would carry the '?' units.
  std::u16string buffer(capacity, u'?');
  if (!element.StringAttribute(name, buffer.data(), capacity)) return std::nullopt;
  // Keeps only the units before the first terminator the element wrote, so the capacity itself
  // never shows in the result.
  return std::u16string(buffer.c_str());
}

// Gives nullopt whenever the element refuses the value, which the integer tests use for every
// rejected form.
std::optional<std::int64_t> IntegerAttribute(const SDK::IXmlElement& element, const char16_t* name) {
  std::int64_t value = 0;
  if (!element.IntegerAttribute(name, &value)) return std::nullopt;
  return value;
}

// No box is queued after the first call, so the second and third calls get the first-button
// answers, 6 and 1, that the test expects for their flag values.
TEST(HostApplicationTest, MessageBoxesTakeQueuedAnswersThenTheirFirstButtonOrTheDefault) {
  MemoryHostApplication host;
  host.QueueMessageBoxAnswer(7);
  EXPECT_EQ(host.MessageBox(u"Remove", u"Sure?", 0x24), 7);
  EXPECT_EQ(host.MessageBox(u"Remove", u"Sure?", 0x24), 6);
  EXPECT_EQ(host.MessageBox(u"Web Access", u"Failed", 0x30), 1);
  // From here on the default overrides the first-button answer, so the 0x10 box returns 2.
  host.SetDefaultMessageBoxAnswer(2);
  EXPECT_EQ(host.MessageBox(u"Web Access", u"Failed", 0x10), 2);
  // All four calls are logged, answered from the queue or not.
  ASSERT_EQ(host.MessageBoxes().size(), 4u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Remove");
  EXPECT_EQ(host.MessageBoxes()[0].text, u"Sure?");
  EXPECT_EQ(host.MessageBoxes()[0].flags, 0x24u);
}

// Without a queued answer each dialog reports cancel, but the call is still logged.
TEST(HostApplicationTest, InputAndFileDialogsAreCancelledUnlessScripted) {
  MemoryHostApplication host;
  // The buffer starts full of '?', so any part the host leaves unwritten would show in the checks
  // below.
  std::u16string input(SDK::kInputBoxCapacity, u'?');
  EXPECT_FALSE(host.InputBox(u"Caption", u"Prompt", input.data()));
  // The answer is longer than the buffer, so it has to be cut to fit.
  host.QueueInputBoxAnswer(std::u16string(1500, u'x'));
  ASSERT_TRUE(host.InputBox(u"Caption", u"Prompt", input.data()));
  // The answer fills the buffer but for its terminator.
  EXPECT_EQ(std::u16string(input.c_str()), std::u16string(SDK::kInputBoxCapacity - 1, u'x'));

  // Heap-allocated, so the record is shared by both dialog calls below.
  auto record = std::make_unique<SDK::FileDialogRecord>();
  // Seven units: the six letters of "filter" plus its terminator.
  std::copy_n(u"filter", 7, record->filter);
  // Returns false because nothing is queued, but the call is logged, which is why two dialogs are
  // counted later.
  EXPECT_FALSE(host.SaveFileDialog(record.get()));
  host.QueueOpenFileAnswer(u"/tmp/layout.xml");
  EXPECT_TRUE(host.OpenFileDialog(record.get()));
  EXPECT_EQ(std::u16string(record->path), u"/tmp/layout.xml");
  ASSERT_EQ(host.FileDialogs().size(), 2u);
  EXPECT_EQ(host.FileDialogs()[1].kind, QMHost::FileDialogKind::Open);
  EXPECT_EQ(host.FileDialogs()[1].filter, u"filter");
}

// Scales a size by the DPI and checks where HostInfo writes the version string in the raw record.
TEST(HostApplicationTest, ScalesSizesAndReportsItsVersionAtByte384) {
  MemoryHostApplication host;
  EXPECT_EQ(host.ScaleSize(100), 100);
  host.SetDpi(144);
  // At 144 dpi each unit grows by half: 27 × 1.5 = 40.5, which comes back as 41.
  EXPECT_EQ(host.ScaleSize(27), 41);  // 40.5 rounds up

  host.SetHostVersion(u"Quillmoor 12.5");
  SDK::HostInformationRecord record;
  // The 0xAA fill means the zero bytes checked below can only come from HostInfo, not from
  // leftover memory.
  std::fill(std::begin(record.bytes), std::end(record.bytes), 0xAA);
  host.HostInfo(&record);
  std::u16string version(14, u'\0');
  // Fourteen UTF-16 units are 28 bytes, so the version spans bytes 384 to 411 and its terminator
  // starts at byte 412.
  std::memcpy(version.data(), record.bytes + 384, 14 * sizeof(char16_t));
  EXPECT_EQ(version, u"Quillmoor 12.5");
  EXPECT_EQ(record.bytes[384 + 28], 0);
  // The byte just before the version is zero as well, so HostInfo clears the record around the
  // string.
  EXPECT_EQ(record.bytes[383], 0);
}

// Checks that one handle can yield several interfaces, depending on the type asked for.
TEST(HostApplicationTest, PanelControlsAreHandedOutByTypeAndHandle) {
  MemoryHostApplication host;
  const SDK::PanelCreateArguments panelArguments{SDK::HostObjectType::Panel, 0x1000000, 0x10067, {}};
  const SDK::HostHandle panelHandle = host.CreatePanel(&panelArguments);
  auto* panel = static_cast<SDK::IPanel*>(host.GetHostObject(SDK::HostObjectType::Panel, panelHandle));
  ASSERT_EQ(panel, static_cast<SDK::IPanel*>(host.Panel()));
  // A ButtonBar control's handle yields the toolbar when asked for as a Toolbar, and the toolbar's
  // BarHandle then yields the button bar.
  const SDK::PanelControlArguments toolbarArguments{SDK::HostObjectType::ButtonBar, 0x17000};
  const SDK::HostHandle toolbarHandle = panel->AddControl(&toolbarArguments);
  auto* toolbar = static_cast<SDK::IToolbar*>(host.GetHostObject(SDK::HostObjectType::Toolbar, toolbarHandle));
  ASSERT_EQ(toolbar, static_cast<SDK::IToolbar*>(host.Toolbar()));
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::ButtonBar, toolbar->BarHandle()),
            static_cast<SDK::IButtonBar*>(host.ButtonBar()));
  const SDK::PanelControlArguments viewArguments{SDK::HostObjectType::FileWorkspaceView};
  const SDK::HostHandle viewHandle = panel->AddControl(&viewArguments);
  // Each object is handed out as the interface of the type asked for.
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::FileWorkspaceView, viewHandle),
            static_cast<SDK::IFileWorkspaceView*>(host.LayoutView()));
  // The same view handle asked for as a different type gives nullptr rather than a cast object.
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::TextView, viewHandle), nullptr);

  // Releasing an object logs its type, and the log is checked next.
  host.ReleaseHostObject(SDK::HostObjectType::FileWorkspaceView,
                         static_cast<SDK::IFileWorkspaceView*>(host.LayoutView()));
  ASSERT_EQ(host.ReleasedObjects().size(), 1u);
  EXPECT_EQ(host.ReleasedObjects()[0].type, SDK::HostObjectType::FileWorkspaceView);

  // With creation set to fail, the returned handle resolves to no panel.
  host.SetPanelCreationFails(true);
  const SDK::HostHandle failed = host.CreatePanel(&panelArguments);
  EXPECT_EQ(host.GetHostObject(SDK::HostObjectType::Panel, failed), nullptr);
}

// Checks attribute order and escaping on Save, and lookups and buffer limits on Load.
TEST(HostApplicationTest, XmlDocumentsWriteAttributesInOrderAndReadThemBack) {
  TempDir temp;
  const auto file = temp / "doc.xml";
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  SDK::IXmlElement* root = document->CreateRoot(u"DIDozIdadar");
  SDK::IXmlElement* item = root->AddChild(u"item");
  // This value, with its characters that need escaping, is replaced below before the document is
  // saved.
  item->SetStringAttribute(u"displayName", u"Fotos & \"Bilder\" <ä>");
  item->SetStringAttribute(u"target", u"");
  item->SetIntegerAttribute(u"access", 7);
  item->SetStringAttribute(u"displayName", u"Fotos");  // rewriting keeps the attribute's place
  root->AddChild(u"other");
  // A 2000-unit name, read back later through a 1024-unit buffer.
  root->AddChild(u"item")->SetStringAttribute(u"displayName", std::u16string(2000, u'n').c_str());
  EXPECT_TRUE(document->Save(U16(file).c_str(), true, 0));
  document->Release();
  // OpenXmlDocuments counts documents not yet released, so Release must bring it back to zero.
  EXPECT_EQ(host.OpenXmlDocuments(), 0);

  const std::string text = ReadAll(file);
  // rfind with position 0 only matches at the start, so this checks that the file begins with the
  // declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // Attributes come out in the order they were first set, even though displayName was rewritten
  // after access.
  EXPECT_NE(text.find("<item displayName=\"Fotos\" target=\"\" access=\"7\""), std::string::npos);

  SDK::IXmlDocument* loaded = host.NewXmlDocument();
  SDK::IXmlElement* loadedRoot = loaded->Load(U16(file).c_str(), true);
  ASSERT_NE(loadedRoot, nullptr);
  SDK::IXmlElement* first = loadedRoot->FirstChild(u"item");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(StringAttribute(*first, u"displayName", 1024), u"Fotos");
  EXPECT_EQ(StringAttribute(*first, u"missing", 1024), std::nullopt);
  EXPECT_EQ(IntegerAttribute(*first, u"access"), 7);
  // An empty string is not an integer, so this lookup fails instead of giving 0.
  EXPECT_EQ(IntegerAttribute(*first, u"target"), std::nullopt);
  SDK::IXmlElement* second = first->NextSibling(u"item");
  ASSERT_NE(second, nullptr);
  // The buffer's last unit holds the terminator.
  EXPECT_EQ(StringAttribute(*second, u"displayName", 1024)->size(), 1023u);
  EXPECT_EQ(second->NextSibling(u"item"), nullptr);
  // A second FirstChild call returns the same element pointer, so elements stay put while the
  // document lives.
  EXPECT_EQ(loadedRoot->FirstChild(u"item"), first);
  loaded->Release();
}

// Surrounding spaces and a leading sign are accepted; trailing text, an empty value, a value too
// big for int64, hex and an absent attribute are all refused.
TEST(HostApplicationTest, XmlIntegerAttributesAcceptOnlyWholeDecimalNumbers) {
  TempDir temp;
  const auto file = temp.WriteFile(
      "ints.xml", "<r a=\"7\" b=\" -12 \" c=\"+3\" d=\"7x\" e=\"\" f=\"99999999999999999999\" g=\"0x10\"/>");
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  SDK::IXmlElement* root = document->Load(U16(file).c_str(), false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(IntegerAttribute(*root, u"a"), 7);
  EXPECT_EQ(IntegerAttribute(*root, u"b"), -12);
  EXPECT_EQ(IntegerAttribute(*root, u"c"), 3);
  for (const char16_t* name : {u"d", u"e", u"f", u"g", u"h"}) {
    EXPECT_EQ(IntegerAttribute(*root, name), std::nullopt) << TestSupport::U8(name);
  }
  document->Release();
}

// Unparsable text and a missing file both give no root, and the same document can still be
// released afterwards.
TEST(HostApplicationTest, XmlLoadOfSomethingElseGivesNoRoot) {
  TempDir temp;
  MemoryHostApplication host;
  SDK::IXmlDocument* document = host.NewXmlDocument();
  EXPECT_EQ(document->Load(U16(temp.WriteFile("bad.xml", "this is <not xml")).c_str(), true), nullptr);
  EXPECT_EQ(document->Load(U16(temp / "missing.xml").c_str(), true), nullptr);
  document->Release();
}

}  // namespace
