// Exact evaluation of the core sums, term by term:
//   forward  f_j   = sum_{k in I_N} f_hat_k e^{-2 pi i k.x_j}
//   adjoint  f_hat_k = sum_j f_j e^{+2 pi i k.x_j}
// The node loop is outer in both directions. For d > 1 the frequencies are
// walked as an odometer (last index fastest) and the partial phases
// sum_{t' <= t} 2 pi x_t' k_t' are kept per level, so a step recomputes only
// the levels at and after the index that changed.
#include <cstddef>

#include "util/complex.hpp"
#include "util/memory.hpp"
#include "vexa.h"

namespace {

using vexa::detail::complex;
using vexa::detail::two_pi;

// One term's exponential, e^{i phase}.
inline complex unit(double phase) {
  return std::exp(complex(0.0, phase));
}

// Visits every k in I_N in coefficient order for one node, calling
// visit(linear_index, phase) with phase = sum_t 2 pi x_t k_t.
struct Odometer {
  int d;
  const int *N;
  int *k;
  double *omega;
  double *scaled_x;

  template <typename Visit>
  void walk(const double *x, int N_total, Visit visit) {
    for (int t = 0; t < d; ++t) {
      scaled_x[t] = x[t] * two_pi;
      k[t] = -(N[t] / 2);
    }
    refresh(0);
    for (int index = 0; index < N_total; ++index) {
      visit(index, omega[d - 1]);
      int t = d - 1;
      while (t >= 0 && k[t] == N[t] - 1 - N[t] / 2) {
        k[t] = -(N[t] / 2);
        --t;
      }
      if (t < 0) break;
      ++k[t];
      refresh(t);
    }
  }

  void refresh(int from) {
    for (int t = from; t < d; ++t) omega[t] = (t > 0 ? omega[t - 1] : 0.0) + scaled_x[t] * k[t];
  }
};

template <int Sign>
void direct_sums(vexa_plan *p) {
  const int d = p->d;
  const int M = p->M_total;
  const int N_total = p->N_total;
  complex *f_hat = vexa::detail::as_complex(p->f_hat);
  complex *f = vexa::detail::as_complex(p->f);
  const double *x = p->x;

  if (Sign < 0) {
    for (int j = 0; j < M; ++j) f[j] = 0.0;
  } else {
    for (int k = 0; k < N_total; ++k) f_hat[k] = 0.0;
  }
  if (M == 0) return;

  // No dimension: I_N holds the empty multi-index alone, whose phase is 0.
  if (d < 1) {
    for (int j = 0; j < M; ++j) {
      if (Sign < 0)
        f[j] = f_hat[0];
      else
        f_hat[0] += f[j];
    }
    return;
  }

  if (d == 1) {
    const int N0 = p->N[0];
    for (int j = 0; j < M; ++j) {
      const double scaled = x[j] * two_pi;
      if (Sign < 0) {
        complex sum = f[j];
        for (int k = -(N0 / 2); k <= N0 - 1 - N0 / 2; ++k)
          sum += f_hat[k + N0 / 2] * unit(-scaled * k);
        f[j] = sum;
      } else {
        const complex value = f[j];
        for (int k = -(N0 / 2); k <= N0 - 1 - N0 / 2; ++k)
          f_hat[k + N0 / 2] += value * unit(scaled * k);
      }
    }
    return;
  }

  int *k = vexa::detail::allocate<int>(static_cast<std::size_t>(d));
  double *levels = vexa::detail::allocate<double>(2 * static_cast<std::size_t>(d));
  Odometer odometer{d, p->N, k, levels, levels + d};
  for (int j = 0; j < M; ++j) {
    const double *xj = x + static_cast<std::size_t>(j) * d;
    if (Sign < 0) {
      complex sum = 0.0;
      odometer.walk(xj, N_total,
                    [&](int index, double phase) { sum += f_hat[index] * unit(-phase); });
      f[j] = sum;
    } else {
      const complex value = f[j];
      odometer.walk(xj, N_total,
                    [&](int index, double phase) { f_hat[index] += value * unit(phase); });
    }
  }
  vexa_free(levels);
  vexa_free(k);
}

}  // namespace

extern "C" {

void vexa_trafo_direct(vexa_plan *plan) {
  direct_sums<-1>(plan);
}

void vexa_adjoint_direct(vexa_plan *plan) {
  direct_sums<+1>(plan);
}

}  // extern "C"
