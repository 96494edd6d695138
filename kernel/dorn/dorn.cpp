// Sine transform at arbitrary nodes: the sine grid and the exported routines
// over the shared real-grid engine.
#include <cmath>

#include "realgrid/realgrid.hpp"
#include "vexa.h"

namespace {

namespace rg = vexa::detail::realgrid;

// n array positions are the logical positions 1 .. n of the odd, 2(n+1)
// periodic extension; its zeros 0 and n+1 are not stored.
struct SineGrid {
  using plan_type = dorn_plan;
  static constexpr bool odd = true;
  static constexpr int first_frequency = 1;
  static constexpr fftw_r2r_kind kind = FFTW_RODFT00;
  static int last_position(int n) { return n + 1; }
  // Gives the period 2n + 2 = 4 * 2^k, a power of two.
  static long long default_length(int N) { return 2 * vexa::detail::next_power_of_2_wide(N) - 1; }
  // RODFT00 doubles every input, so both directions halve every frequency.
  static double trafo_scale(int) { return 0.5; }
  static double adjoint_scale(int) { return 0.5; }
  static constexpr bool spread_halves_interior = false;
  static double basis(double angle) { return std::sin(angle); }
  static constexpr void (*trafo)(dorn_plan *) = dorn_trafo;
  static constexpr void (*adjoint)(dorn_plan *) = dorn_adjoint;
};

}  // namespace

extern "C" {

void dorn_init_guru(dorn_plan *plan, int d, const int *N, int M_total, const int *n, int m,
                    unsigned int flags, unsigned int fft_flags) {
  rg::init<SineGrid>(plan, "dorn_init", d, N, M_total, n, m, flags, fft_flags);
}

void dorn_init(dorn_plan *plan, int d, const int *N, int M_total) {
  rg::init_default<SineGrid>(plan, "dorn_init", d, N, M_total);
}

void dorn_init_1d(dorn_plan *plan, int N0, int M_total) {
  const int N[1] = {N0};
  rg::init_default<SineGrid>(plan, "dorn_init", 1, N, M_total);
}

void dorn_init_2d(dorn_plan *plan, int N0, int N1, int M_total) {
  const int N[2] = {N0, N1};
  rg::init_default<SineGrid>(plan, "dorn_init", 2, N, M_total);
}

void dorn_init_3d(dorn_plan *plan, int N0, int N1, int N2, int M_total) {
  const int N[3] = {N0, N1, N2};
  rg::init_default<SineGrid>(plan, "dorn_init", 3, N, M_total);
}

void dorn_precompute_psi(dorn_plan *plan) {
  rg::precompute_psi<SineGrid>(plan);
}
void dorn_precompute_fg_psi(dorn_plan *plan) {
  rg::precompute_fg_psi<SineGrid>(plan);
}
void dorn_precompute_lin_psi(dorn_plan *plan) {
  rg::precompute_lin_psi<SineGrid>(plan);
}
void dorn_precompute_full_psi(dorn_plan *plan) {
  rg::precompute_full_psi<SineGrid>(plan);
}
void dorn_precompute_one_psi(dorn_plan *plan) {
  rg::precompute_one_psi<SineGrid>(plan);
}

void dorn_trafo(dorn_plan *plan) {
  rg::trafo<SineGrid>(plan);
}
void dorn_adjoint(dorn_plan *plan) {
  rg::adjoint<SineGrid>(plan);
}

void dorn_trafo_direct(dorn_plan *plan) {
  rg::direct<SineGrid, rg::Direction::trafo>(plan);
}
void dorn_adjoint_direct(dorn_plan *plan) {
  rg::direct<SineGrid, rg::Direction::adjoint>(plan);
}

const char *dorn_check(dorn_plan *plan) {
  return rg::check(plan);
}
void dorn_finalize(dorn_plan *plan) {
  rg::finalize<SineGrid>(plan);
}

void dorn_set_threads(dorn_plan *plan, int threads) {
  rg::set_threads(plan, threads);
}
int dorn_get_threads(const dorn_plan *plan) {
  return rg::get_threads(plan);
}

}  // extern "C"
