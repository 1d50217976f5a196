#include "platform/ui/DialogUnits.h"

#include <array>
#include <string_view>

namespace Platform::Ui {

namespace {

struct KnownFont {
  std::u16string_view name;
  int pointSize;
  DialogBaseUnits at96Dpi;
};

// Measured metrics of the dialog fonts the templates use.
constexpr std::array<KnownFont, 2> kKnownFonts{{
    {u"MS Shell Dlg", 8, {6, 13}},
    {u"Segoe UI", 9, {7, 15}},
}};

}  // namespace

DialogBaseUnits BaseUnitsFor(const DialogFont& font, int dpi) {
  for (const KnownFont& known : kKnownFonts) {
    if (known.name == font.name && known.pointSize == font.pointSize) {
      return {MultiplyDivide(known.at96Dpi.x, dpi, 96), MultiplyDivide(known.at96Dpi.y, dpi, 96)};
    }
  }
  // Other fonts: an average character half an em wide and a line of five quarters of an em.
  const int em = MultiplyDivide(font.pointSize > 0 ? font.pointSize : 8, dpi, 72);
  return {MultiplyDivide(em, 1, 2), MultiplyDivide(em, 5, 4)};
}

int HorizontalUnitsToPixels(int units, DialogBaseUnits base) {
  return MultiplyDivide(units, base.x, 4);
}

int VerticalUnitsToPixels(int units, DialogBaseUnits base) {
  return MultiplyDivide(units, base.y, 8);
}

PixelRect DialogToPixels(const DialogRect& rect, DialogBaseUnits base) {
  const int left = HorizontalUnitsToPixels(rect.x, base);
  const int top = VerticalUnitsToPixels(rect.y, base);
  return {left, top, left + HorizontalUnitsToPixels(rect.width, base), top + VerticalUnitsToPixels(rect.height, base)};
}

}  // namespace Platform::Ui
