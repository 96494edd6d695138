// The process-wide precomputation of the spherical transform: recurrence
// tables of every order for the direct sums, and one fast polynomial
// transform per order for the fast path. The transforms read the tables in
// place (FPT_KEEP_CALLER_ARRAYS), so they are stored once.
#include <cstddef>

#include "sfera/sfera.hpp"
#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::sfera {

// One per process: the copies of the engine built for other instruction-set
// levels leave the definition out and share this one.
#if !defined(VEXA_LEVEL_COPY)
sfera_wisdom wisdom = {false, 0U, 0, 0, nullptr, nullptr, nullptr, nullptr, 0.0};
#endif

namespace {

// Setup and release both ask this, so a set is finalized exactly when one was made. It reads the
// stored flags and max_degree, which must therefore be assigned first.
bool has_polynomial_set(const sfera_wisdom &w) {
  return !(w.flags & SFERA_WITHOUT_FAST) && w.max_degree > sfera_direct_bandwidth;
}

// Rows of one order, filled and released order by order when no tables are
// kept.
void precompute_orders_without_tables(double threshold, unsigned int fpt_flags) {
  const int N = wisdom.max_degree;
  const std::size_t row_length = static_cast<std::size_t>(N) + 2;
  double *alpha = allocate<double>(row_length);
  double *beta = allocate<double>(row_length);
  double *gamma = allocate<double>(row_length);
  // FPT_KEEP_CALLER_ARRAYS is not added here, because the three row buffers are overwritten for
  // each order and freed at the end.
  wisdom.polynomial_set = fpt_init(N + 1, wisdom.max_exponent, fpt_flags | FPT_ORDER_SYMMETRY);
  for (int n = 0; n <= N; ++n) {
    alpha_al_row(alpha, N, n);
    beta_al_row(beta, N, n);
    gamma_al_row(gamma, N, n);
    fpt_precompute(wisdom.polynomial_set, n, alpha, beta, gamma, n, threshold);
  }
  vexa_free(gamma);
  vexa_free(beta);
  vexa_free(alpha);
}

}  // namespace

}  // namespace vexa::detail::sfera

extern "C" {

void sfera_precompute(int N, double threshold, unsigned int flags, unsigned int fpt_flags) {
  using namespace vexa::detail::sfera;
  using vexa::detail::allocate;
  // A later call changes nothing, even with a larger N or another threshold; sfera_forget has to
  // come first.
  if (wisdom.ready) return;
  wisdom.flags = flags;
  wisdom.threshold = threshold;
  vexa_next_power_of_2_exp_int(N, &wisdom.max_degree, &wisdom.max_exponent);
  const int N_max = wisdom.max_degree;
  // One row of N_max + 2 entries per order 0 ... N_max: for N_max = 8, 9 * 10 = 90 doubles. The
  // casts keep the product out of int range limits.
  const std::size_t table_size =
      (static_cast<std::size_t>(N_max) + 1) * (static_cast<std::size_t>(N_max) + 2);

  const bool tables = !(flags & SFERA_WITHOUT_DIRECT);
  // Null tables make direct_tables_cover refuse the direct sums.
  wisdom.alpha_table = nullptr;
  wisdom.beta_table = nullptr;
  wisdom.gamma_table = nullptr;
  if (tables) {
    wisdom.alpha_table = allocate<double>(table_size);
    wisdom.beta_table = allocate<double>(table_size);
    wisdom.gamma_table = allocate<double>(table_size);
    alpha_al_all(wisdom.alpha_table, N_max);
    beta_al_all(wisdom.beta_table, N_max);
    gamma_al_all(wisdom.gamma_table, N_max);
  }

  wisdom.polynomial_set = nullptr;
  if (has_polynomial_set(wisdom)) {
    if (tables) {
      wisdom.polynomial_set = fpt_init(N_max + 1, wisdom.max_exponent,
                                       fpt_flags | FPT_ORDER_SYMMETRY | FPT_KEEP_CALLER_ARRAYS);
      for (int n = 0; n <= N_max; ++n) {
        // For N_max = 8, order 3 starts at 30 and its degree k sits at 31 + k.
        const std::size_t offset =
            static_cast<std::size_t>(n) * (static_cast<std::size_t>(N_max) + 2);
        fpt_precompute(wisdom.polynomial_set, n, wisdom.alpha_table + offset,
                       wisdom.beta_table + offset, wisdom.gamma_table + offset, n, threshold);
      }
    } else {
      precompute_orders_without_tables(threshold, fpt_flags);
    }
  }
  wisdom.ready = true;
}

void sfera_forget(void) {
  using namespace vexa::detail::sfera;
  if (!wisdom.ready) return;
  if (!(wisdom.flags & SFERA_WITHOUT_DIRECT)) {
    vexa_free(wisdom.alpha_table);
    vexa_free(wisdom.beta_table);
    vexa_free(wisdom.gamma_table);
    wisdom.alpha_table = nullptr;
    wisdom.beta_table = nullptr;
    wisdom.gamma_table = nullptr;
  }
  if (has_polynomial_set(wisdom)) fpt_finalize(wisdom.polynomial_set);
  wisdom.polynomial_set = nullptr;
  wisdom.ready = false;
}

}  // extern "C"
