// Properties of the double-precision arithmetic. The three derived values
// are computed by the compiler, so no call writes shared state and
// concurrent first calls cannot race.
#include "vexa.h"

namespace {

struct FloatProperties {
  double underflow;
  double overflow;
  double safe_minimum;
};

// The thresholds by repeated halving and doubling (every step is exact), and
// the smallest number whose reciprocal does not overflow.
constexpr FloatProperties derive() {
  double underflow = 1.0;
  for (int i = 0; i < 1022; ++i) underflow *= 0.5;
  double overflow = 1.0 - 0x1p-52;
  for (int i = 0; i < 1024; ++i) overflow *= 2.0;
  double safe = 1.0 / overflow;
  safe = safe >= underflow ? safe * (1.0 + 0x1p-52) : underflow;
  return {underflow, overflow, safe};
}

constexpr FloatProperties cache = derive();

}  // namespace

extern "C" double vexa_float_property(int property) {
  switch (property) {
    case PROP_SAFE_MINIMUM:
      return cache.safe_minimum;
    case PROP_RADIX:
      return 2.0;
    case PROP_PRECISION:
      return 0x1p-51;
    case PROP_MANTISSA_DIGITS:
      return 53.0;
    case PROP_ROUNDING:
      return 0.0;
    case PROP_MIN_EXPONENT:
      return -1021.0;
    case PROP_UNDERFLOW_THRESHOLD:
      return cache.underflow;
    case PROP_MAX_EXPONENT:
      return 1024.0;
    case PROP_OVERFLOW_THRESHOLD:
      return cache.overflow;
    default:
      // An unknown code is a programming error; the location is the one the
      // library documents for this assertion.
      vexa_assertion_failed("0", 83, "kernel/util/float");
  }
  return 0.0;
}
