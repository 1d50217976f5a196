// The stand-in host's XML document component on pugixml: one document per object, elements
// handed out as pointers that stay valid until the document is reloaded or released. Files are
// UTF-8 with a declaration; attributes keep the order in which they were first written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <pugixml.hpp>

#include "sdk/Xml.h"

namespace QMHost {

class MemoryXmlDocument;

class MemoryXmlElement final : public Quillmoor::SDK::IXmlElement {
 public:
  MemoryXmlElement(MemoryXmlDocument& document, pugi::xml_node node) : document_(document), node_(node) {}

  Quillmoor::SDK::IXmlElement* AddChild(const char16_t* name) override;
  Quillmoor::SDK::IXmlElement* FirstChild(const char16_t* name) override;
  Quillmoor::SDK::IXmlElement* NextSibling(const char16_t* name) override;
  bool StringAttribute(const char16_t* name, char16_t* buffer, std::size_t capacity) const override;
  // A decimal integer with an optional sign and nothing else; anything other is no value.
  bool IntegerAttribute(const char16_t* name, std::int64_t* value) const override;
  void SetStringAttribute(const char16_t* name, const char16_t* value) override;
  void SetIntegerAttribute(const char16_t* name, std::int64_t value) override;

 private:
  void SetAttributeText(std::u16string_view name, const std::string& utf8);

  MemoryXmlDocument& document_;
  pugi::xml_node node_;
};

class MemoryXmlDocument final : public Quillmoor::SDK::IXmlDocument {
 public:
  // `released` runs when the extension releases the document (the host counts open documents).
  explicit MemoryXmlDocument(std::function<void()> released = {}) : released_(std::move(released)) {}

  Quillmoor::SDK::IXmlElement* CreateRoot(const char16_t* name) override;
  Quillmoor::SDK::IXmlElement* Load(const char16_t* path, bool preserveWhitespace) override;
  bool Save(const char16_t* path, bool indent, int flags) override;
  void Release() override;

  // The element object for a node of this document (one object per node).
  MemoryXmlElement* ElementFor(pugi::xml_node node);

 private:
  ~MemoryXmlDocument() = default;
  void Reset();

  pugi::xml_document document_;
  std::unordered_map<pugi::xml_node_struct*, std::unique_ptr<MemoryXmlElement>> elements_;
  std::function<void()> released_;
};

}  // namespace QMHost
