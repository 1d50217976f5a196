// Reads a QR code back from the pixels a dialog drew, and shows it where a person can scan it:
// in a terminal, or as a bitmap image.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/PixelCanvas.h"

namespace QMHost {

class QrModules {
 public:
  QrModules(int size, std::vector<bool> dark) : size_(size), dark_(std::move(dark)) {}

  // The modules of a code drawn in black on white: finds the symbol, takes the module size
  // from the top-left finder pattern (seven modules wide) and samples each module's centre.
  static std::optional<QrModules> FromCanvas(const Platform::Ui::PixelCanvas& canvas);

  int Size() const { return size_; }
  bool IsDark(int x, int y) const;

  // Two module rows per text line with half blocks, black on white with a four-module quiet zone.
  void PrintToTerminal(std::ostream& out) const;
  // A plain bitmap (PBM), `scale` pixels per module, with the quiet zone.
  void WritePortableBitmap(std::ostream& out, int scale) const;

 private:
  int size_;
  std::vector<bool> dark_;
};

}  // namespace QMHost
