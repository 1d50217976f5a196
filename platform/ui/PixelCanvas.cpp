/*
 * Paints a row-major grid of colours that starts out unpainted. Each fill is clipped to the canvas
 * and then written one row at a time.
 */
#include "platform/ui/PixelCanvas.h"

#include <algorithm>
#include <stdexcept>

namespace Platform::Ui {

Colour ColourOf(StockBrush brush) {
  switch (brush) {
    case StockBrush::White:
      return 0xFFFFFF;
    case StockBrush::LightGrey:
      return 0xC0C0C0;
    case StockBrush::Grey:
      return 0x808080;
    case StockBrush::DarkGrey:
      return 0x404040;
    case StockBrush::Black:
      return 0x000000;
  }
  // Reached only for values outside the enumeration.
  return Colours::Unpainted;
}

// Negative sizes become 0, which gives an empty canvas that clips away every fill.
PixelCanvas::PixelCanvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Colours::Unpainted) {}

void PixelCanvas::FillRect(const PixelRect& rect, StockBrush brush) {
  // Counted before clipping.
  ++fillCount_;
  // Example: on a 10 by 10 canvas, {-5, 2, 4, 20} fills x 0 to 3 on rows 2 to 9.
  const int left = std::max(rect.left, 0);
  const int top = std::max(rect.top, 0);
  const int right = std::min(rect.right, width_);
  const int bottom = std::min(rect.bottom, height_);
  if (right <= left || bottom <= top) return;
  const Colour colour = ColourOf(brush);
  for (int y = top; y < bottom; ++y) {
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + left, right - left, colour);
  }
}

Colour PixelCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the canvas");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

}  // namespace Platform::Ui
