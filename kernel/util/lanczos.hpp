// The Lanczos approximation of the Gamma function with g = 6.0246800407767...
// and 13 terms: Gamma(x) = S(x) * ((x + g - 1/2) / e)^(x - 1/2), where
// S(x) = N(x) / D(x), N a polynomial of degree 12 and
// D(x) = x (x+1) ... (x+11). The Gamma-function ratios of the Legendre and
// Wigner start values are built on S so that no large power is ever formed.
#pragma once

namespace vexa::detail {

inline constexpr double lanczos_g = 6.024680040776729583740234375;
// g + 1/2, written out; it is the same double as lanczos_g + 0.5.
inline constexpr double lanczos_g_plus_half = 6.52468004077673;
static_assert(lanczos_g + 0.5 == lanczos_g_plus_half);

// S(x) with N by Horner's rule in x and D as the plain product; meant for
// x <= 1, where no power of x can overflow.
double lanczos_sum_in_x(double x);

// S(x) rewritten in t = 1/x: N and D are both divided by x^12, so that large
// arguments neither overflow nor lose the ratio; meant for x > 1.
double lanczos_sum_in_reciprocal(double x);

// S(x) with the branch chosen on the argument itself.
inline double lanczos_sum(double x) {
  return x <= 1.0 ? lanczos_sum_in_x(x) : lanczos_sum_in_reciprocal(x);
}

}  // namespace vexa::detail
