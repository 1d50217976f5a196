// Dialog units to pixels. A dialog unit is a quarter of the dialog font's average character
// width horizontally and an eighth of its character height vertically; both grow with the
// screen's dots per inch.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Geometry.h"

namespace Platform::Ui {

// The dialog font's average character width and height, in pixels.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

DialogBaseUnits BaseUnitsFor(const DialogFont& font, int dpi);

int HorizontalUnitsToPixels(int units, DialogBaseUnits base);
int VerticalUnitsToPixels(int units, DialogBaseUnits base);
PixelRect DialogToPixels(const DialogRect& rect, DialogBaseUnits base);

}  // namespace Platform::Ui
