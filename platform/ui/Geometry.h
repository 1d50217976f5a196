// Rectangles of the dialog framework: in pixels (left/top inclusive, right/bottom exclusive,
// like the system's RECT) and in dialog units (origin and size, as resource tables give them).
#pragma once

namespace Platform::Ui {

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const DialogRect&, const DialogRect&) = default;
};

// number × numerator / denominator, rounded to the nearest integer with halves away from zero,
// computed without intermediate overflow; -1 for a zero denominator or a result outside int.
int MultiplyDivide(int number, int numerator, int denominator);

}  // namespace Platform::Ui
