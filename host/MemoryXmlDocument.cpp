/*
 * Wraps a pugixml document behind the SDK's XML interfaces. Each node gets one MemoryXmlElement,
 * made on first request and cached by the node's internal object, so a node yields the same
 * pointer until Reset drops all elements along with the tree. Names and values cross as UTF-16 and
 * are stored as UTF-8. Release deletes the document, then runs the stored callback.
 */
#include "host/MemoryXmlDocument.h"

#include <algorithm>
#include <charconv>

#include "platform/FileAttributes.h"
#include "platform/Text.h"

namespace QMHost {

namespace {

std::string Utf8(std::u16string_view text) {
  return Platform::Utf16ToUtf8Lenient(text);
}

// Returns the first element with exactly this name, starting at node and moving through its later
// siblings. Text and comment nodes are skipped, and finding none gives a null node.
pugi::xml_node NextElementNamed(pugi::xml_node node, const std::string& name) {
  for (; node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && name == node.name()) return node;
  }
  return {};
}

std::string_view TrimXmlSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For example, "  42\n" gives "42", and text made only of spaces gives empty.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The path in the form pugixml opens files by: wide text on Windows, where its narrow form
// would go through the ANSI code page, and the kernel's bytes elsewhere.
#ifdef _WIN32
std::optional<std::wstring> PugiPath(std::u16string_view path) {
  return std::wstring(path.begin(), path.end());
}
#else
std::optional<std::string> PugiPath(std::u16string_view path) {
  return Platform::NativePath(path);
}
#endif

}  // namespace

Quillmoor::SDK::IXmlElement* MemoryXmlElement::AddChild(const char16_t* name) {
  return document_.ElementFor(node_.append_child(Utf8(name).c_str()));
}

Quillmoor::SDK::IXmlElement* MemoryXmlElement::FirstChild(const char16_t* name) {
  const pugi::xml_node child = NextElementNamed(node_.first_child(), Utf8(name));
  return child ? document_.ElementFor(child) : nullptr;
}

Quillmoor::SDK::IXmlElement* MemoryXmlElement::NextSibling(const char16_t* name) {
  const pugi::xml_node sibling = NextElementNamed(node_.next_sibling(), Utf8(name));
  return sibling ? document_.ElementFor(sibling) : nullptr;
}

bool MemoryXmlElement::StringAttribute(const char16_t* name, char16_t* buffer, std::size_t capacity) const {
  if (buffer == nullptr || capacity == 0) return false;
  // The buffer is emptied first, so a missing attribute leaves an empty string. A long value is
  // cut to capacity minus one, so capacity 4 with hello gives hel and still returns true.
  buffer[0] = u'\0';
  const pugi::xml_attribute attribute = node_.attribute(Utf8(name).c_str());
  if (!attribute) return false;
  const std::u16string value = Platform::Utf8ToUtf16Lenient(attribute.value());
  const std::size_t length = std::min(value.size(), capacity - 1);
  std::copy_n(value.data(), length, buffer);
  buffer[length] = u'\0';
  return true;
}

bool MemoryXmlElement::IntegerAttribute(const char16_t* name, std::int64_t* result) const {
  if (result == nullptr) return false;
  const pugi::xml_attribute attribute = node_.attribute(Utf8(name).c_str());
  if (!attribute) return false;
  std::string_view text = TrimXmlSpace(attribute.value());
  // One leading plus is dropped, since from_chars does not accept it.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must parse: 12abc, empty text and values beyond 64 bits all fail, and
  // result stays untouched.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  *result = value;
  return true;
}

void MemoryXmlElement::SetStringAttribute(const char16_t* name, const char16_t* value) {
  SetAttributeText(name, Utf8(value));
}

void MemoryXmlElement::SetIntegerAttribute(const char16_t* name, std::int64_t value) {
  SetAttributeText(name, std::to_string(value));
}

void MemoryXmlElement::SetAttributeText(std::u16string_view name, const std::string& utf8) {
  const std::string key = Utf8(name);
  pugi::xml_attribute attribute = node_.attribute(key.c_str());
  // The attribute is appended only when missing, so setting a name twice overwrites it instead of
  // adding a duplicate.
  if (!attribute) attribute = node_.append_attribute(key.c_str());
  attribute.set_value(utf8.c_str());
}

void MemoryXmlDocument::Reset() {
  elements_.clear();
  document_.reset();
}

MemoryXmlElement* MemoryXmlDocument::ElementFor(pugi::xml_node node) {
  // Keyed by the internal object, so separate handles to one node share an element.
  auto& element = elements_[node.internal_object()];
  if (!element) element = std::make_unique<MemoryXmlElement>(*this, node);
  return element.get();
}

Quillmoor::SDK::IXmlElement* MemoryXmlDocument::CreateRoot(const char16_t* name) {
  Reset();
  // The declaration puts the version and UTF-8 encoding at the top of a saved file.
  pugi::xml_node declaration = document_.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  return ElementFor(document_.append_child(Utf8(name).c_str()));
}

Quillmoor::SDK::IXmlElement* MemoryXmlDocument::Load(const char16_t* path, bool preserveWhitespace) {
  Reset();
  const auto nativePath = PugiPath(path);
  if (!nativePath) return nullptr;
  const unsigned options = pugi::parse_default | (preserveWhitespace ? pugi::parse_ws_pcdata : 0u);
  if (!document_.load_file(nativePath->c_str(), options, pugi::encoding_auto)) {
    // Reset again so a failed parse leaves no partial tree or elements behind.
    Reset();
    return nullptr;
  }
  const pugi::xml_node root = document_.document_element();
  return root ? ElementFor(root) : nullptr;
}

bool MemoryXmlDocument::Save(const char16_t* path, bool indent, int) {
  const auto nativePath = PugiPath(path);
  if (!nativePath) return false;
  // Indented output uses two spaces per level. The file is always written as UTF-8, and the last
  // argument is ignored.
  const unsigned format = indent ? pugi::format_indent : pugi::format_raw;
  return document_.save_file(nativePath->c_str(), "  ", format, pugi::encoding_utf8);
}

void MemoryXmlDocument::Release() {
  // Moved out before delete this destroys the member. The callback runs after the document is
  // gone, so it must not use the document.
  auto released = std::move(released_);
  delete this;
  if (released) released();
}

}  // namespace QMHost
