// The host's XML document component, used for the share layout file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Quillmoor::SDK {

class IXmlElement {
 public:
  virtual IXmlElement* AddChild(const std::u16string& name) = 0;
  virtual IXmlElement* FirstChild(const std::u16string& name) = 0;
  virtual IXmlElement* NextSibling(const std::u16string& name) = 0;
  // Reads at most `capacity` characters; empty when the attribute is missing.
  virtual std::optional<std::u16string> StringAttribute(const std::u16string& name, std::size_t capacity) const = 0;
  virtual std::optional<std::int64_t> IntegerAttribute(const std::u16string& name) const = 0;
  virtual void SetStringAttribute(const std::u16string& name, const std::u16string& value) = 0;
  virtual void SetIntegerAttribute(const std::u16string& name, std::int64_t value) = 0;

 protected:
  ~IXmlElement() = default;
};

class IXmlDocument {
 public:
  virtual IXmlElement* CreateRoot(const std::u16string& name) = 0;
  // The root element of the loaded file, or null when it is not XML.
  virtual IXmlElement* Load(const std::u16string& path, bool preserveWhitespace) = 0;
  virtual bool Save(const std::u16string& path, bool indent, int flags) = 0;
  virtual void Release() = 0;

 protected:
  ~IXmlDocument() = default;
};

}  // namespace Quillmoor::SDK
