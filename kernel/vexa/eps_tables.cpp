// Table sizes of plans made for a requested accuracy (see eps_tables.hpp).
#include "vexa/eps_tables.hpp"

#include <climits>
#include <cmath>
#include <cstdint>

namespace vexa::detail::core {

namespace {
// The table's bytes stay below 2^31, as every plan table does.
constexpr double largest_table_bytes = 2147483648.0;
}  // namespace

double interpolation_steps(int d, double eps) {
  const double least = std::sqrt(static_cast<double>(d) / eps);
  double steps = 1.0;
  while (steps < least) steps *= 2.0;
  return steps;
}

double interpolation_error(int d, double steps) {
  return 0.25 * static_cast<double>(d) / (steps * steps);
}

int interpolation_intervals(int d, int m, int M, double eps) {
  const double unit = static_cast<double>(m) + 2.0;
  double K = unit * interpolation_steps(d, eps);
  if (K < M) K = unit * std::ceil(static_cast<double>(M) / unit);
  if (!((K + 1.0) * d * sizeof(double) < largest_table_bytes)) return 0;
  return static_cast<int>(K);
}

bool full_table_fits(int d, int m, int M) {
  double entries = M;
  for (int t = 0; t < d; ++t) entries *= 2.0 * m + 2.0;
  return entries <= INT_MAX;
}

int table_code(int d, int m, int M, unsigned flags) {
  if ((flags & PRE_FULL_PSI) && !full_table_fits(d, m, M)) return VEXA_EPS_BELOW_FLOOR;
  return VEXA_EPS_REACHED;
}

}  // namespace vexa::detail::core
