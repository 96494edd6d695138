// Window rows of the real-grid transforms and the tables behind them.
//
// A node at x meets the grid of period L at the unfolded positions
// u .. u + 2m+1 with u = rint(L x) - m; y = L x - u is its distance from the
// first of them in grid units, so offset l lies at distance y - l. Every
// strategy turns (node, dimension, y) into the 2m+2 window values of that
// row; each is a small value type so that the node loop is instantiated per
// strategy and the choice is made once per call.
#pragma once

#include <cmath>
#include <cstddef>

#include "util/grid_cell.hpp"
#include "util/scratch.hpp"
#include "util/window.hpp"

namespace vexa::detail::realgrid {

struct NodeWindow {
  int u;        // first unfolded grid position of the window
  double y;     // node position minus u, in grid units (about m)
  bool finite;  // false for a coordinate that is not finite (u = 0, y NaN)
};

// L x outside (-L, L) is reduced modulo the period first; the period is even,
// so rint keeps its residue (ties go to the same parity).
inline NodeWindow node_window(double x, int period, int m) {
  double scaled = static_cast<double>(period) * x;
  if (!reduce_periodic(scaled, period)) [[unlikely]]
    return NodeWindow{0, nan_sample, false};
  const int u = static_cast<int>(std::rint(scaled)) - m;
  return NodeWindow{u, scaled - u, true};
}

// Window values from the formula.
struct EvaluatedRows {
  int m;
  int width;
  const double *b;
  const double *operator()(int, int t, double y, double *out) const {
    for (int l = 0; l < width; ++l) out[l] = window_from_distance(y - l, m, b[t]);
    return out;
  }
};

// Rows stored per node and dimension (PRE_PSI).
struct StoredRows {
  const double *psi;
  int d;
  int width;
  const double *operator()(int j, int t, double, double *) const {
    return psi + (static_cast<std::size_t>(j) * d + t) * width;
  }
};

// Factorised rows w(l) = a q^l E(l) with a = phi(y), q = exp(2y/b) and
// E(l) = exp(-l^2/b): the identity exp(-(y-l)^2/b) = exp(-y^2/b) q^l E(l) of
// a Gaussian, applied to the Kaiser-Bessel window's value at y. a and q come
// from the PRE_FG_PSI table, or are computed per run (FG_PSI, table null).
struct FactorisedRows {
  const double *psi;
  const double *exp_table;  // d rows of E(l), l = 0 .. 2m+1
  int m;
  int width;
  int d;
  const double *b;
  const double *operator()(int j, int t, double y, double *out) const {
    double a, q;
    if (psi) {
      const std::size_t at = 2 * (static_cast<std::size_t>(j) * d + t);
      a = psi[at];
      q = psi[at + 1];
    } else {
      a = window_from_distance(y, m, b[t]);
      q = std::exp(2.0 * y / b[t]);
    }
    const double *E = exp_table + static_cast<std::size_t>(t) * width;
    double power = 1.0;
    for (int l = 0; l < width; ++l) {
      out[l] = a * (power * E[l]);
      power *= q;
    }
    return out;
  }
};

// E(l) = exp(-l^2/b) for l = 0 .. width-1 by the running powers
// E(l) = E(l-1) v v^(2(l-1)), v = exp(-1/b).
inline void fill_exp_table(double *E, int width, double b) {
  const double v = std::exp(-1.0 / b);
  double power = 1.0;  // v^(2(l-1))
  E[0] = 1.0;
  for (int l = 1; l < width; ++l) {
    E[l] = E[l - 1] * v * power;
    power *= v * v;
  }
}

// Linear interpolation in a table of the window at distances i (m+2)/K,
// i = 0 .. K (PRE_LIN_PSI). K is a multiple of m+2, so the grid offsets are
// whole multiples of step = K/(m+2) table intervals apart; the window is even,
// so negative distances read the table at their absolute value.
struct InterpolatedRows {
  const double *table;
  int K;
  int m;
  int width;
  const double *operator()(int, int t, double y, double *out) const {
    const double *T = table + static_cast<std::size_t>(t) * (K + 1);
    const int step = K / (m + 2);
    const double r = (static_cast<double>(K) / (m + 2)) * y;
    const double floor_r = std::floor(r);
    const int i0 = static_cast<int>(floor_r);
    const double w = r - floor_r;
    for (int l = 0; l < width; ++l) {
      const int p = i0 - l * step;
      out[l] = (1.0 - w) * T[std::abs(p)] + w * T[std::abs(p + 1)];
    }
    return out;
  }
};

}  // namespace vexa::detail::realgrid
