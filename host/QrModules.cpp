/*
 * Turns a QR code drawn in black pixels on a canvas back into a square grid of modules, then shows
 * that grid as coloured half-block text or as a plain PBM bitmap. IsDark answers false outside the
 * grid, and both outputs rely on that to draw the white quiet zone around the symbol.
 */
#include "host/QrModules.h"

namespace QMHost {
namespace {

constexpr int kQuietZone = 4;
constexpr int kFinderModules = 7;

bool IsBlack(const Platform::Ui::PixelCanvas& canvas, int x, int y) {
  return canvas.At(x, y) == Platform::Ui::Colours::Black;
}

}  // namespace

std::optional<QrModules> QrModules::FromCanvas(const Platform::Ui::PixelCanvas& canvas) {
  // Bounding box of all black pixels; right stays -1 when there are none.
  int left = canvas.Width(), top = canvas.Height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (!IsBlack(canvas, x, y)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  int finderRun = 0;
  while (left + finderRun <= right && IsBlack(canvas, left + finderRun, top)) ++finderRun;
  // Example: a finder run of 28 pixels gives modules of 4 pixels. A run of 30 is not a multiple of
  // 7 and is rejected.
  const int moduleSize = finderRun / kFinderModules;
  if (moduleSize < 1 || finderRun % kFinderModules != 0) return std::nullopt;
  const int width = right - left + 1;
  // Example: a 116-pixel square with 4-pixel modules gives size 29.
  if (width % moduleSize != 0 || bottom - top + 1 != width) return std::nullopt;

  const int size = width / moduleSize;
  std::vector<bool> dark(static_cast<std::size_t>(size * size));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      dark[static_cast<std::size_t>(y * size + x)] =
          IsBlack(canvas, left + x * moduleSize + moduleSize / 2, top + y * moduleSize + moduleSize / 2);
    }
  }
  return QrModules(size, std::move(dark));
}

bool QrModules::IsDark(int x, int y) const {
  if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
  return dark_[static_cast<std::size_t>(y * size_ + x)];
}

void QrModules::PrintToTerminal(std::ostream& out) const {
  // Each cell is an upper half block: its foreground paints the upper module, its background
  // the lower one. Colours are explicit, so the code reads the same on dark and light terminals.
  for (int y = -kQuietZone; y < size_ + kQuietZone; y += 2) {
    int shown = -1;
    for (int x = -kQuietZone; x < size_ + kQuietZone; ++x) {
      // Bit 2 is the upper module and bit 1 the lower. Dark uses codes 30 and 40 (black); light
      // uses 97 and 107 (bright white).
      const int cell = (IsDark(x, y) ? 2 : 0) + (IsDark(x, y + 1) ? 1 : 0);
      // An escape is written only when the colour pair changes from the previous cell.
      if (cell != shown) {
        out << "\x1b[" << (cell & 2 ? "30" : "97") << ";" << (cell & 1 ? "40" : "107") << "m";
        shown = cell;
      }
      out << "\u2580";
    }
    out << "\x1b[0m\n";
  }
}

void QrModules::WritePortableBitmap(std::ostream& out, int scale) const {
  // Example: size 29 at scale 8 gives (29 + 8) × 8 = 296 pixels a side.
  const int side = (size_ + 2 * kQuietZone) * scale;
  out << "P1\n" << side << " " << side << "\n";
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      out << (IsDark(px / scale - kQuietZone, py / scale - kQuietZone) ? '1' : '0');
    }
    out << '\n';
  }
}

}  // namespace QMHost
