// Cosine transform at arbitrary nodes: the cosine grid and the exported
// routines over the shared real-grid engine.
#include <cmath>

#include "realgrid/realgrid.hpp"
#include "vexa.h"

namespace {

namespace rg = vexa::detail::realgrid;

// n array positions are the logical positions 0 .. n-1 of the even, 2(n-1)
// periodic extension; both ends are stored.
struct CosineGrid {
  using plan_type = melv_plan;
  static constexpr bool odd = false;
  static constexpr int first_frequency = 0;
  static constexpr fftw_r2r_kind kind = FFTW_REDFT00;
  static int last_position(int n) { return n - 1; }
  // The period 2n - 2 = 4 * 2^k - 6 is not a power of two.
  static long long default_length(int N) { return 2 * vexa::detail::next_power_of_2_wide(N) - 2; }
  // Frequency 0 is an end input of REDFT00, every other frequency an
  // interior one (k <= N-1 < n-1 since sigma > 1).
  static double trafo_scale(int k) { return k == 0 ? 1.0 : 0.5; }
  static double adjoint_scale(int) { return 1.0; }
  static constexpr bool spread_halves_interior = true;
  static double basis(double angle) { return std::cos(angle); }
  static constexpr void (*trafo)(melv_plan *) = melv_trafo;
  static constexpr void (*adjoint)(melv_plan *) = melv_adjoint;
};

}  // namespace

extern "C" {

void melv_init_guru(melv_plan *plan, int d, const int *N, int M_total, const int *n, int m,
                    unsigned int flags, unsigned int fft_flags) {
  rg::init<CosineGrid>(plan, "melv_init", d, N, M_total, n, m, flags, fft_flags);
}

void melv_init(melv_plan *plan, int d, const int *N, int M_total) {
  rg::init_default<CosineGrid>(plan, "melv_init", d, N, M_total);
}

void melv_init_1d(melv_plan *plan, int N0, int M_total) {
  const int N[1] = {N0};
  rg::init_default<CosineGrid>(plan, "melv_init", 1, N, M_total);
}

void melv_init_2d(melv_plan *plan, int N0, int N1, int M_total) {
  const int N[2] = {N0, N1};
  rg::init_default<CosineGrid>(plan, "melv_init", 2, N, M_total);
}

void melv_init_3d(melv_plan *plan, int N0, int N1, int N2, int M_total) {
  const int N[3] = {N0, N1, N2};
  rg::init_default<CosineGrid>(plan, "melv_init", 3, N, M_total);
}

void melv_precompute_psi(melv_plan *plan) {
  rg::precompute_psi<CosineGrid>(plan);
}
void melv_precompute_fg_psi(melv_plan *plan) {
  rg::precompute_fg_psi<CosineGrid>(plan);
}
void melv_precompute_lin_psi(melv_plan *plan) {
  rg::precompute_lin_psi<CosineGrid>(plan);
}
void melv_precompute_full_psi(melv_plan *plan) {
  rg::precompute_full_psi<CosineGrid>(plan);
}
void melv_precompute_one_psi(melv_plan *plan) {
  rg::precompute_one_psi<CosineGrid>(plan);
}

void melv_trafo(melv_plan *plan) {
  rg::trafo<CosineGrid>(plan);
}
void melv_adjoint(melv_plan *plan) {
  rg::adjoint<CosineGrid>(plan);
}

void melv_trafo_direct(melv_plan *plan) {
  rg::direct<CosineGrid, rg::Direction::trafo>(plan);
}
void melv_adjoint_direct(melv_plan *plan) {
  rg::direct<CosineGrid, rg::Direction::adjoint>(plan);
}

const char *melv_check(melv_plan *plan) {
  return rg::check(plan);
}
void melv_finalize(melv_plan *plan) {
  rg::finalize<CosineGrid>(plan);
}

void melv_set_threads(melv_plan *plan, int threads) {
  rg::set_threads(plan, threads);
}
int melv_get_threads(const melv_plan *plan) {
  return rg::get_threads(plan);
}

}  // extern "C"
