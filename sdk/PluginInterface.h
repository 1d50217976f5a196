// The interface the host drives a loaded extension through, slot by slot. The host calls the
// slots by position, so their order and signatures are fixed; the first is the destructor in the
// form the host's compiler gives it: one operation that destroys the object and, when bit 0 of
// its flags is set, frees it.
#pragma once

#include <cstdint>

namespace Quillmoor::SDK {

class IHostApplication;

class IPluginInterface {
 public:
  virtual IPluginInterface* DeletingDestructor(unsigned flags) = 0;
  virtual int Initialise(IHostApplication* host) = 0;
  virtual void Reserved3() = 0;
  virtual int Capabilities() = 0;
  virtual int SetHostApplication(IHostApplication* host) = 0;
  virtual const char* IdentifierNarrow() = 0;
  virtual const char16_t* IdentifierWide() = 0;
  virtual bool Reserved8() = 0;
  virtual int OnMessage(int code, std::intptr_t first, std::intptr_t second, std::intptr_t* result) = 0;
  virtual int Reserved10() = 0;
  virtual int Reserved11() = 0;
  virtual int Reserved12() = 0;
  virtual int Reserved13() = 0;
  virtual int Reserved14() = 0;
  virtual int Shutdown(std::uint8_t* flag) = 0;
  virtual int Reserved16() = 0;
  virtual int Reserved17() = 0;
  virtual int Reserved18() = 0;

 protected:
  ~IPluginInterface() = default;
};

}  // namespace Quillmoor::SDK
