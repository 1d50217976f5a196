// The host's XML document component, used for the share layout file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmoor::SDK {

class IXmlElement {
 public:
  virtual IXmlElement* AddChild(const char16_t* name) = 0;
  virtual IXmlElement* FirstChild(const char16_t* name) = 0;
  virtual IXmlElement* NextSibling(const char16_t* name) = 0;
  // Copies at most `capacity` - 1 characters and a terminating zero; false when the attribute
  // is missing (the buffer then holds the empty text).
  virtual bool StringAttribute(const char16_t* name, char16_t* buffer, std::size_t capacity) const = 0;
  // False when the attribute is missing or not an integer.
  virtual bool IntegerAttribute(const char16_t* name, std::int64_t* value) const = 0;
  virtual void SetStringAttribute(const char16_t* name, const char16_t* value) = 0;
  virtual void SetIntegerAttribute(const char16_t* name, std::int64_t value) = 0;

 protected:
  ~IXmlElement() = default;
};

class IXmlDocument {
 public:
  virtual IXmlElement* CreateRoot(const char16_t* name) = 0;
  // The root element of the loaded file, or null when it is not XML.
  virtual IXmlElement* Load(const char16_t* path, bool preserveWhitespace) = 0;
  virtual bool Save(const char16_t* path, bool indent, int flags) = 0;
  virtual void Release() = 0;

 protected:
  ~IXmlDocument() = default;
};

}  // namespace Quillmoor::SDK
