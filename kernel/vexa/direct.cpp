// Exact evaluation of the core sums, term by term:
//   forward  f_j   = sum_{k in I_N} f_hat_k e^{-2 pi i k.x_j}
//   adjoint  f_hat_k = sum_j f_j e^{+2 pi i k.x_j}
// The node loop is outer in both directions. For d > 1 the frequencies are
// walked as an odometer (last index fastest) and the partial phases
// sum_{t' <= t} 2 pi x_t' k_t' are kept per level, so a step recomputes only
// the levels at and after the index that changed.
#include <complex>
#include <cstddef>
#include <type_traits>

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

  template <typename Coord, typename Visit>
  void walk(const Coord *x, int N_total, Visit visit) {
    for (int t = 0; t < d; ++t) {
      scaled_x[t] = static_cast<double>(x[t]) * two_pi;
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

// The sums of M nodes x (float or double) over the data f_hat and f
// (complex<float> or complex<double>), accumulated in double: a double
// plan's arrays take the sums in place, a float plan's are rounded once,
// the adjoint's through a double copy of f_hat.
template <int Sign, typename Coord, typename Value>
void direct_sums(int d, const int *N, int N_total, int M, const Coord *x, Value *f_hat_out,
                 Value *f) {
  constexpr bool wide = std::is_same_v<Value, complex>;
  complex *f_hat = nullptr;
  if constexpr (wide)
    f_hat = f_hat_out;
  else if (Sign > 0)
    f_hat = vexa::detail::allocate<complex>(static_cast<std::size_t>(N_total));
  // The forward reads the coefficients as they are.
  auto coefficient = [&](int k) { return wide || Sign > 0 ? f_hat[k] : complex(f_hat_out[k]); };

  if (Sign < 0) {
    for (int j = 0; j < M; ++j) f[j] = 0.0;
  } else {
    for (int k = 0; k < N_total; ++k) f_hat[k] = 0.0;
  }
  auto finish = [&] {
    if constexpr (!wide) {
      if (Sign > 0) {
        for (int k = 0; k < N_total; ++k) f_hat_out[k] = static_cast<Value>(f_hat[k]);
        vexa_free(f_hat);
      }
    }
  };
  if (M == 0) return finish();

  // No dimension: I_N holds the empty multi-index alone, whose phase is 0.
  if (d < 1) {
    for (int j = 0; j < M; ++j) {
      if (Sign < 0)
        f[j] = f_hat_out[0];
      else
        f_hat[0] += complex(f[j]);
    }
    return finish();
  }

  if (d == 1) {
    const int N0 = N[0];
    for (int j = 0; j < M; ++j) {
      const double scaled = static_cast<double>(x[j]) * two_pi;
      if (Sign < 0) {
        complex sum = complex(f[j]);
        for (int k = -(N0 / 2); k <= N0 - 1 - N0 / 2; ++k)
          sum += coefficient(k + N0 / 2) * unit(-scaled * k);
        f[j] = static_cast<Value>(sum);
      } else {
        const complex value = complex(f[j]);
        for (int k = -(N0 / 2); k <= N0 - 1 - N0 / 2; ++k)
          f_hat[k + N0 / 2] += value * unit(scaled * k);
      }
    }
    return finish();
  }

  int *k = vexa::detail::allocate<int>(static_cast<std::size_t>(d));
  double *levels = vexa::detail::allocate<double>(2 * static_cast<std::size_t>(d));
  Odometer odometer{d, N, k, levels, levels + d};
  for (int j = 0; j < M; ++j) {
    const Coord *xj = x + static_cast<std::size_t>(j) * d;
    if (Sign < 0) {
      complex sum = 0.0;
      odometer.walk(xj, N_total,
                    [&](int index, double phase) { sum += coefficient(index) * unit(-phase); });
      f[j] = static_cast<Value>(sum);
    } else {
      const complex value = complex(f[j]);
      odometer.walk(xj, N_total,
                    [&](int index, double phase) { f_hat[index] += value * unit(phase); });
    }
  }
  vexa_free(levels);
  vexa_free(k);
  finish();
}

template <int Sign>
void direct_sums(vexa_plan *p) {
  direct_sums<Sign>(p->d, p->N, p->N_total, p->M_total, p->x, vexa::detail::as_complex(p->f_hat),
                    vexa::detail::as_complex(p->f));
}

// A float plan's nodes are float or, with VEXAF_DOUBLE_NODES, double.
template <int Sign>
void direct_sums(vexaf_plan *p) {
  auto *f_hat = reinterpret_cast<std::complex<float> *>(p->f_hat);
  auto *f = reinterpret_cast<std::complex<float> *>(p->f);
  if (p->flags & VEXAF_DOUBLE_NODES)
    direct_sums<Sign>(p->d, p->N, p->N_total, p->M_total, p->x_double, f_hat, f);
  else
    direct_sums<Sign>(p->d, p->N, p->N_total, p->M_total, p->x, f_hat, f);
}

}  // namespace

extern "C" {

void vexa_trafo_direct(vexa_plan *plan) {
  direct_sums<-1>(plan);
}

void vexa_adjoint_direct(vexa_plan *plan) {
  direct_sums<+1>(plan);
}

void vexaf_trafo_direct(vexaf_plan *plan) {
  direct_sums<-1>(plan);
}

void vexaf_adjoint_direct(vexaf_plan *plan) {
  direct_sums<+1>(plan);
}

}  // extern "C"
