// The interface the host drives a loaded extension through, slot by slot.
#pragma once

#include <cstdint>

namespace Quillmoor::SDK {

class IHostApplication;

// Declaration order fixes each slot the host calls. Adding, removing or reordering a virtual
// function moves every later slot. The Reserved slots only keep their positions filled, and
// DIDozIdadar answers them with fixed values.
class IPluginInterface {
 public:
  virtual ~IPluginInterface() = default;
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
};

}  // namespace Quillmoor::SDK
