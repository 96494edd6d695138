// The Lanczos sum S(x) in its two evaluation orders.
#include "util/lanczos.hpp"

#include "util/strict_order.hpp"

namespace vexa::detail {

namespace {

// Numerator coefficients c_0 ... c_12 of N(x) = sum c_i x^i (the scaled
// coefficients that go with the factor ((x + g - 1/2) / e)^(x - 1/2)).
constexpr double numerator[13] = {56906521.913471565,  103794043.11634454, 86363131.2881386,
                                  43338889.32467614,   14605578.087685067, 3481712.154980646,
                                  601859.6171681099,   75999.29304014542,  6955.999602515376,
                                  449.9445569063168,   19.519927882476175, 0.5098416655656676,
                                  0.006061842346248907};

}  // namespace

double lanczos_sum_in_x(double x) {
  double num = numerator[12];
  for (int i = 11; i >= 0; --i) num = num * x + numerator[i];
  double den = x;
  for (int i = 1; i <= 11; ++i) den *= x + static_cast<double>(i);
  return num / den;
}

double lanczos_sum_in_reciprocal(double x) {
  const double t = 1.0 / x;
  // x^-12 N(x) = c_12 + c_11 t + ... + c_0 t^12, Horner from c_0.
  double num = numerator[0];
  for (int i = 1; i <= 12; ++i) num = num * t + numerator[i];
  // x^-12 D(x) = (1 + t)(1 + 2t) ... (1 + 11t).
  double den = 1.0 + t;
  for (int i = 2; i <= 11; ++i) den *= 1.0 + static_cast<double>(i) * t;
  return num / den;
}

}  // namespace vexa::detail
