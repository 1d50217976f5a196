// The upload protocol over a real WebSocket: replies, activity lines, files and temporary files
// for each transition of a connection, driven by tables of messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/uploads/UploadServerFixture.h"

namespace UploadTests {
namespace {

// One mebibyte, 1048576 bytes, the size of the large data message in the first conversation.
constexpr std::size_t kMiB = 1024 * 1024;

// {dest} and {readonly} stand for the identifiers of the writable and the read-only folder.
std::string Expand(std::string text, const std::string& dest, const std::string& readOnly) {
  // Every occurrence of each placeholder is replaced, for example the {dest} in
  // "parentId":"{dest}" by the writable folder's identifier.
  for (const auto& [placeholder, value] : {std::pair{std::string("{dest}"), dest}, {"{readonly}", readOnly}}) {
    // The search resumes where the inserted value begins.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// Adds a "pad" key so that the JSON object is exactly `size` bytes long.
std::string PaddedTo(std::string object, std::size_t size) {
  // The opening is 8 bytes and the closing quote 1; size must be at least fixed.
  const std::string opening = ",\"pad\":\"";
  // For example, a 60-byte object padded to 8192 gets 8192 − 60 − 8 − 1 = 8123 x characters.
  const std::size_t fixed = object.size() + opening.size() + 1;
  // The pad goes in before the closing brace, so the JSON stays one valid object.
  object.insert(object.size() - 1, opening + std::string(size - fixed, 'x') + "\"");
  return object;
}

// ---- the first message on a fresh connection ---------------------------------------------

struct FirstMessageCase {
  // Also the gtest name of the case.
  const char* name;
  std::string message;
  std::size_t padTo;  // 0, or the exact size in bytes the message is padded to
  // The exact reply text expected for the message.
  std::string reply;
  std::string logLine;  // the one activity line it causes
};

const std::string kExpectedFields = "Expected a filename, destination and file size";

// One unit over what a file name may hold on disk here: POSIX file systems count UTF-8 bytes
// (128 "\u00e9" are 256 bytes), NTFS counts UTF-16 units (256 "\u00e9" are 256 units).
const std::string kNameOverTheLengthLimit = [] {
#ifdef _WIN32
  constexpr int kLetters = 256;
#else
  constexpr int kLetters = 128;
#endif
  // Each letter is written as a six-character JSON escape, so the message stays ASCII while the
  // decoded name is over the limit.
  std::string name = "\"";
  for (int i = 0; i < kLetters; ++i) name += "\\u00e9";
  return name + "\"";
}();

// One rule per case. Cases that fail on field types, a JSON shape, the action or the name log
// "(unnamed file)"; a negative size, a size of 2^63 (one above the largest signed 64-bit value),
// an unknown or read-only folder and an existing file log the quoted name. Only ExistingFile shows
// a nonzero total, 5. The two padded cases put the text limit at exactly 8192 bytes.
const FirstMessageCase kFirstMessages[] = {
    {"SizeWithFraction", Metadata(R"("a.txt")", R"("{dest}")", "10.5"), 0, "ERR: " + kExpectedFields,
     "Upload failed: (unnamed file) (0 of 0 bytes received): " + kExpectedFields},
    {"SizeAsString", Metadata(R"("a.txt")", R"("{dest}")", R"("10")"), 0, "ERR: " + kExpectedFields,
     "Upload failed: (unnamed file) (0 of 0 bytes received): " + kExpectedFields},
    {"SizeWithExponent", Metadata(R"("a.txt")", R"("{dest}")", "1e3"), 0, "ERR: " + kExpectedFields,
     "Upload failed: (unnamed file) (0 of 0 bytes received): " + kExpectedFields},
    {"MissingSize", R"({"filename":"a.txt","parentId":"{dest}"})", 0, "ERR: " + kExpectedFields,
     "Upload failed: (unnamed file) (0 of 0 bytes received): " + kExpectedFields},
    {"ParentIdNotString", Metadata(R"("a.txt")", "7", "10"), 0, "ERR: " + kExpectedFields,
     "Upload failed: (unnamed file) (0 of 0 bytes received): " + kExpectedFields},
    {"NegativeSize", Metadata(R"("a.txt")", R"("{dest}")", "-1"), 0, "ERR: Invalid upload metadata",
     "Upload failed: \"a.txt\" (0 of 0 bytes received): Invalid upload metadata"},
    {"SizeBeyondSignedRange", Metadata(R"("a.txt")", R"("{dest}")", "9223372036854775808"), 0,
     "ERR: Invalid upload metadata", "Upload failed: \"a.txt\" (0 of 0 bytes received): Invalid upload metadata"},
    {"NotJson", R"({"filename":)", 0, "ERR: Invalid upload metadata",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid upload metadata"},
    {"JsonArray", R"([1,2])", 0, "ERR: Invalid upload metadata",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid upload metadata"},
    {"UnknownAction", R"({"action":"abort"})", 0, "ERR: Unknown upload action",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Unknown upload action"},
    {"ActionNotString", R"({"action":1,"filename":"a.txt"})", 0, "ERR: Unknown upload action",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Unknown upload action"},
    {"CompleteBeforeMetadata", kComplete, 0, "ERR: The share is no longer writable",
     "Upload failed: (unnamed file) (0 of 0 bytes received): The share is no longer writable"},
    {"NameWithSlash", Metadata(R"("a/b")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"DeviceName", Metadata(R"("con.txt")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"ReservedUploadPrefix", Metadata(R"(".QM-upload-x")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"NameWithBidiOverride", Metadata(R"("rlo\u202Egnp.exe")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"NameWithC1Control", Metadata(R"("csi\u009b[2J")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"NameOverTheFileSystemsLengthLimit", Metadata(kNameOverTheLengthLimit, R"("{dest}")", "1"), 0,
     "ERR: Invalid filename", "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    // JSON text must denote Unicode, so a name with a lone surrogate is malformed metadata.
    {"NameWithLoneSurrogate", Metadata(R"("a\ud800")", R"("{dest}")", "1"), 0, "ERR: Invalid upload metadata",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid upload metadata"},
    {"NameWithNul", Metadata(R"("a\u0000b")", R"("{dest}")", "1"), 0, "ERR: Invalid filename",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename"},
    {"UnknownFolder", Metadata(R"("a.txt")", R"("00000000-0000-0000-0000-000000000001")", "1"), 0,
     "ERR: Destination is not a writable shared folder",
     "Upload failed: \"a.txt\" (0 of 0 bytes received): Destination is not a writable shared folder"},
    {"ReadOnlyFolder", Metadata(R"("a.txt")", R"("{readonly}")", "1"), 0,
     "ERR: Destination is not a writable shared folder",
     "Upload failed: \"a.txt\" (0 of 0 bytes received): Destination is not a writable shared folder"},
    {"ExistingFile", Metadata(R"("existing.txt")", R"("{dest}")", "5"), 0, "ERR: File already exists",
     "Upload failed: \"existing.txt\" (0 of 5 bytes received): File already exists"},
    {"MetadataOneByteTooLarge", Metadata(R"("a.txt")", R"("{dest}")", "10"), 8193, "ERR: Upload metadata is too large",
     "Upload failed: (unnamed file) (0 of 0 bytes received): Upload metadata is too large"},
    {"MetadataOfTheLargestSize", Metadata(R"("a.txt")", R"("{dest}")", "10"), 8192, "0",
     "Upload started: \"a.txt\" (10 bytes)"},
    {"OtherKeysIgnored", R"({"filename":"a.txt","parentId":"{dest}","size":10,"lastModified":1.5})", 0, "0",
     "Upload started: \"a.txt\" (10 bytes)"},
};

// Each case starts from a fresh connection.
class FirstMessage : public UploadServerTest, public ::testing::WithParamInterface<FirstMessageCase> {};

TEST_P(FirstMessage, GetsItsReplyAndOneActivityLine) {
  const FirstMessageCase& c = GetParam();
  // Sharing starts inside the test, giving the identifiers the placeholders are expanded to.
  ASSERT_NO_FATAL_FAILURE(StartSharing());
  // Placeholders are expanded before padding, so the padding counts the real identifier length.
  std::string message = Expand(c.message, sharedId, readOnlyId);
  if (c.padTo != 0) message = PaddedTo(message, c.padTo);
  // Confirms the padding hit its size exactly, so the 8192 and 8193 cases test the boundary their
  // names say.
  ASSERT_TRUE(c.padTo == 0 || message.size() == c.padTo);

  UploadClient client;
  ASSERT_TRUE(client.Connect(port).upgraded);
  EXPECT_EQ(client.Text(message), c.reply);

  // The line is written before the reply is sent.
  EXPECT_EQ(ClientLines(), std::vector<std::string>{c.logLine});
  // A "0" reply means accepted: then exactly one temporary file and one transfer exist, otherwise
  // none.
  const bool accepted = c.reply == "0";
  EXPECT_EQ(TempFiles().size(), accepted ? 1u : 0u);
  EXPECT_EQ(Transfers().size(), accepted ? 1u : 0u);
  // No case may touch the file that was already in the folder.
  EXPECT_EQ(ReadFile(shared / "existing.txt"), "keep me");
}

INSTANTIATE_TEST_SUITE_P(Table, FirstMessage, ::testing::ValuesIn(kFirstMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- whole conversations on one connection -------------------------------------------------

struct Step {
  // Chooses between a binary and a text message.
  bool binary;
  std::string payload;
  // The exact reply expected for this message.
  std::string reply;
};

Step Text(std::string payload, std::string reply) {
  return {false, std::move(payload), std::move(reply)};
}
Step Data(std::string payload, std::string reply) {
  return {true, std::move(payload), std::move(reply)};
}

std::string Meta(const std::string& name, std::uint64_t size) {
  // The name is quoted and the destination left as {dest}, to be expanded when the step is sent.
  return Metadata(Quoted(name), R"("{dest}")", std::to_string(size));
}

struct ConversationCase {
  const char* name;
  std::vector<Step> steps;
  // The whole expected activity log for the connection, in order.
  std::vector<std::string> logLines;
  std::optional<std::string> finalContent;  // of "f.bin"; empty when no such file may exist
};

// Notable rules: data before metadata is refused every time but logged once; data over the
// declared size is refused whole, so OneByteTooMany logs 0 of 3; a second metadata ends the
// running upload and later data is unexpected; a refused name leaves the connection free for a new
// metadata; after DONE every message is refused, nothing is logged and f.bin stays.
const ConversationCase kConversations[] = {
    {"WholeFileInSeveralMessages",
     {Text(Meta("f.bin", kMiB + 4), "0"), Data(std::string(kMiB, 'q'), "1048576"), Data("tail", "1048580"),
      Text(kComplete, "DONE")},
     {"Upload started: \"f.bin\" (1048580 bytes)", "Upload completed: \"f.bin\" (1048580 bytes)"},
     std::string(kMiB, 'q') + "tail"},
    {"SizeZeroThenComplete",
     {Text(Meta("f.bin", 0), "0"), Text(kComplete, "DONE")},
     {"Upload started: \"f.bin\" (0 bytes)", "Upload completed: \"f.bin\" (0 bytes)"},
     std::string()},
    {"DataBeforeMetadata",
     {Data("x", "ERR: The share is no longer writable"), Data("y", "ERR: The share is no longer writable")},
     {"Upload failed: (unnamed file) (0 of 0 bytes received): The share is no longer writable"},
     std::nullopt},
    {"OneByteTooMany",
     {Text(Meta("f.bin", 3), "0"), Data("abcd", "ERR: Unexpected upload data"),
      Data("a", "ERR: Unexpected upload data")},
     {"Upload started: \"f.bin\" (3 bytes)",
      "Upload failed: \"f.bin\" (0 of 3 bytes received): Unexpected upload data"},
     std::nullopt},
    {"TooMuchAfterSomeData",
     {Text(Meta("f.bin", 3), "0"), Data("ab", "2"), Data("cd", "ERR: Unexpected upload data")},
     {"Upload started: \"f.bin\" (3 bytes)",
      "Upload failed: \"f.bin\" (2 of 3 bytes received): Unexpected upload data"},
     std::nullopt},
    {"CompleteOneByteShort",
     {Text(Meta("f.bin", 3), "0"), Data("ab", "2"), Text(kComplete, "ERR: Upload is incomplete")},
     {"Upload started: \"f.bin\" (3 bytes)", "Upload failed: \"f.bin\" (2 of 3 bytes received): Upload is incomplete"},
     std::nullopt},
    {"SecondMetadata",
     {Text(Meta("f.bin", 3), "0"), Data("ab", "2"),
      Text(Meta("g.bin", 3), "ERR: An upload has already started on this connection"),
      Data("c", "ERR: Unexpected upload data")},
     {"Upload started: \"f.bin\" (3 bytes)",
      "Upload failed: \"f.bin\" (2 of 3 bytes received): An upload has already started on this connection"},
     std::nullopt},
    {"RefusedNameThenCorrected",
     {Text(Meta("f:bin", 3), "ERR: Invalid filename"), Text(Meta("f.bin", 3), "0"), Data("abc", "3"),
      Text(kComplete, "DONE")},
     {"Upload failed: (unnamed file) (0 of 0 bytes received): Invalid filename", "Upload started: \"f.bin\" (3 bytes)",
      "Upload completed: \"f.bin\" (3 bytes)"},
     "abc"},
    {"TextTooLargeDuringUpload",
     {Text(Meta("f.bin", 3), "0"), Data("a", "1"), Text(std::string(8193, ' '), "ERR: Upload metadata is too large")},
     {"Upload started: \"f.bin\" (3 bytes)",
      "Upload failed: \"f.bin\" (1 of 3 bytes received): Upload metadata is too large"},
     std::nullopt},
    {"UnknownActionDuringUpload",
     {Text(Meta("f.bin", 3), "0"), Text(R"({"action":"pause"})", "ERR: Unknown upload action")},
     {"Upload started: \"f.bin\" (3 bytes)", "Upload failed: \"f.bin\" (0 of 3 bytes received): Unknown upload action"},
     std::nullopt},
    {"MessagesAfterDoneLeaveTheFile",
     {Text(Meta("f.bin", 1), "0"), Data("a", "1"), Text(kComplete, "DONE"), Data("b", "ERR: Unexpected upload data"),
      Text(kComplete, "ERR: Upload is incomplete"),
      Text(Meta("f.bin", 1), "ERR: An upload has already started on this connection")},
     {"Upload started: \"f.bin\" (1 bytes)", "Upload completed: \"f.bin\" (1 bytes)"},
     "a"},
};

class Conversation : public UploadServerTest, public ::testing::WithParamInterface<ConversationCase> {};

TEST_P(Conversation, RepliesLogsAndLeavesTheFolderAsExpected) {
  const ConversationCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSharing());
  UploadClient client;
  ASSERT_TRUE(client.Connect(port).upgraded);

  // Steps are sent one by one, each waiting for its reply before the next goes out.
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    const std::string payload = Expand(step.payload, sharedId, readOnlyId);
    // A mismatch names the step's index.
    EXPECT_EQ(step.binary ? client.Binary(payload) : client.Text(payload), step.reply) << "step " << i;
  }

  // The log must match the whole list, with no extra or missing line.
  EXPECT_EQ(ClientLines(), c.logLines);
  // Checked without waiting, so every ending has cleaned up by the time its last reply arrives.
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_TRUE(Transfers().empty());
  // A value means the file must exist with that content; none means it must not exist.
  if (c.finalContent) {
    EXPECT_EQ(ReadFile(shared / "f.bin"), *c.finalContent);
  } else {
    EXPECT_FALSE(std::filesystem::exists(shared / "f.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Conversation, ::testing::ValuesIn(kConversations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace UploadTests
