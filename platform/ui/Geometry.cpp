/*
 * Integer scaling with rounding, which the dialog-unit and DPI conversions build on.
 */
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace Platform::Ui {

int MultiplyDivide(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  // Adding half the divisor rounds halves away from zero: 7*3/2 gives (21+1)/2 = 11, and -7*3/2
  // gives -11.
  const std::int64_t magnitude = (std::llabs(product) + std::llabs(denominator) / 2) / std::llabs(denominator);
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}

}  // namespace Platform::Ui
