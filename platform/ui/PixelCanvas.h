// Drawing for owner-drawn controls: a device-context stand-in that fills rectangles with stock
// brushes, and a pixel grid that receives the drawing so it can be inspected (tests) or printed
// (the stand-in host).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Geometry.h"

namespace Platform::Ui {

using Colour = std::uint32_t;  // 0x00RRGGBB

namespace Colours {
inline constexpr Colour Black = 0x000000;
inline constexpr Colour White = 0xFFFFFF;
// A pixel nobody painted; outside the RGB range so it never equals a brush colour.
inline constexpr Colour Unpainted = 0xFF000000;
}  // namespace Colours

enum class StockBrush { White, LightGrey, Grey, DarkGrey, Black };

Colour ColourOf(StockBrush brush);

class DrawContext {
 public:
  // Fills left ≤ x < right, top ≤ y < bottom; an empty or inverted rectangle fills nothing.
  virtual void FillRect(const PixelRect& rect, StockBrush brush) = 0;

 protected:
  ~DrawContext() = default;
};

class PixelCanvas final : public DrawContext {
 public:
  PixelCanvas(int width, int height);

  void FillRect(const PixelRect& rect, StockBrush brush) override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  Colour At(int x, int y) const;
  // Fill calls received, clipped away or not.
  int FillCount() const { return fillCount_; }

 private:
  int width_;
  int height_;
  std::vector<Colour> pixels_;
  int fillCount_ = 0;
};

// What a draw request for an owner-drawn control carries.
struct DrawItem {
  int controlId;
  DrawContext& dc;
  PixelRect rect;
};

}  // namespace Platform::Ui
