// Exact sparse-grid sums and the copy into a full-grid core plan, both over
// the full-grid index of every coefficient position. A plan built without
// HYLE_DIRECT_INDEX has no stored table; these routines then build it for
// the duration of the call.
#include <cstddef>
#include <cstring>

#include "hyle/hyle.hpp"
#include "util/complex.hpp"
#include "util/memory.hpp"

namespace {

using vexa::detail::as_complex;
using vexa::detail::complex;
using vexa::detail::two_pi;
namespace hyle = vexa::detail::hyle;

// The plan's table, or a temporary one released by the destructor.
class FullIndex {
 public:
  explicit FullIndex(const hyle_plan *plan) : table_(plan->sparse_to_full) {
    if (table_ == nullptr) {
      owned_ = vexa::detail::allocate<int>(static_cast<std::size_t>(plan->N_total));
      hyle::layout_of(plan).fill_sparse_to_full(owned_);
      table_ = owned_;
    }
  }
  ~FullIndex() { vexa_free(owned_); }
  FullIndex(const FullIndex &) = delete;
  FullIndex &operator=(const FullIndex &) = delete;
  int operator[](int p) const { return table_[p]; }

 private:
  const int *table_;
  int *owned_ = nullptr;
};

// Frequency of a full-grid linear index (first dimension slowest, side 2^(J+2)).
void decode(int index, int d, int J, double *k) {
  const int side = 1 << (J + 2);
  const int half = side / 2;
  for (int t = d - 1; t >= 0; --t) {
    k[t] = static_cast<double>(index % side - half);
    index /= side;
  }
}

// Outer loop over coefficient positions, inner loop over nodes.
template <int Sign>
void direct_sums(hyle_plan *plan) {
  const int d = plan->d == 2 ? 2 : 3;
  const std::size_t M = static_cast<std::size_t>(plan->M_total);
  const double *x = plan->block_plan->x;
  complex *f_hat = as_complex(plan->f_hat);
  complex *f = as_complex(plan->f);
  if constexpr (Sign < 0)
    for (std::size_t j = 0; j < M; ++j) f[j] = 0.0;
  else
    for (int p = 0; p < plan->N_total; ++p) f_hat[p] = 0.0;

  const FullIndex full_index(plan);
  double k[3];
  for (int p = 0; p < plan->N_total; ++p) {
    decode(full_index[p], d, plan->J, k);
    if constexpr (Sign < 0) {
      const complex coefficient = f_hat[p];
      for (std::size_t j = 0; j < M; ++j) {
        double phase = 0.0;
        for (int t = 0; t < d; ++t) phase += k[t] * x[j * d + t];
        f[j] += coefficient * std::exp(complex(0.0, -two_pi * phase));
      }
    } else {
      complex sum = 0.0;
      for (std::size_t j = 0; j < M; ++j) {
        double phase = 0.0;
        for (int t = 0; t < d; ++t) phase += k[t] * x[j * d + t];
        sum += f[j] * std::exp(complex(0.0, two_pi * phase));
      }
      f_hat[p] = sum;
    }
  }
}

}  // namespace

extern "C" {

void hyle_trafo_direct(hyle_plan *plan) {
  direct_sums<-1>(plan);
}

void hyle_adjoint_direct(hyle_plan *plan) {
  direct_sums<+1>(plan);
}

void hyle_cp(hyle_plan *plan, vexa_plan *full) {
  complex *full_hat = as_complex(full->f_hat);
  const complex *f_hat = as_complex(plan->f_hat);
  for (int k = 0; k < full->N_total; ++k) full_hat[k] = 0.0;
  const FullIndex full_index(plan);
  for (int p = 0; p < plan->N_total; ++p) full_hat[full_index[p]] = f_hat[p];
  const std::size_t coordinates =
      static_cast<std::size_t>(plan->d == 2 ? 2 : 3) * static_cast<std::size_t>(plan->M_total);
  if (coordinates > 0) std::memcpy(full->x, plan->block_plan->x, coordinates * sizeof(double));
}

}  // extern "C"
