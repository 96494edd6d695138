// Base functions of the Jackson damping factors, evaluated at a real
// distance c >= 0 from the centre. The exported factors add the base at
// |kk| and at |kk + 1|, which makes them symmetric about kk = -1/2.
#pragma once

namespace vexa::detail {

// Piecewise cubic of order 2 with support half-width d = N/2 + 1.
double jackson2_base(double c, double d);

// Piecewise septic of order 4 with e = d / 4, d = N/2 + 3; zero for c >= 4e.
double jackson4_base(double c, double e);

}  // namespace vexa::detail
