// vexa.hpp: a thin, header-only C++20 interface over the C ABI of vexa.
//
// Each plan type is a move-only owner: the constructor runs the C init
// routine, the destructor the C finalize routine. Arrays are exposed as
// std::span views (complex arrays as std::complex<double>, which has the
// layout of fftw_complex). Nothing here computes anything itself: every call
// forwards to the C routine of the same name.
#ifndef VEXA_HPP
#define VEXA_HPP

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa.h"

namespace vexa {

using complex = std::complex<double>;

namespace detail {

inline std::span<complex> complex_span(fftw_complex *p, int count) {
  return {reinterpret_cast<complex *>(p), p ? static_cast<std::size_t>(count) : 0};
}

inline std::span<double> double_span(double *p, std::size_t count) {
  return {p, p ? count : 0};
}

inline std::optional<std::string_view> message(const char *text) {
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

// Shared move-only ownership of a C plan record: Finalize is the C routine
// that releases what the record owns. The record lives on the heap, so its
// address (which other plans, e.g. a solver, keep) survives moves of the owner.
template <typename Record, void (*Finalize)(Record *)>
class Owner {
 public:
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  Owner(Owner &&other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  Owner &operator=(Owner &&other) noexcept {
    if (this != &other) {
      reset();
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  ~Owner() { reset(); }

  // The C record, for routines this interface does not wrap; null after a move.
  Record *get() noexcept { return record_; }
  const Record *get() const noexcept { return record_; }
  // False after the owner has been moved from.
  explicit operator bool() const noexcept { return record_ != nullptr; }

 protected:
  Owner() : record_(new Record{}) {}
  // For constructors that throw before the init routine has run.
  void discard() noexcept {
    delete record_;
    record_ = nullptr;
  }

  Record *record_;

 private:
  void reset() noexcept {
    if (record_) {
      Finalize(record_);
      delete record_;
      record_ = nullptr;
    }
  }
};

// Owner of a record that begins with the complex plan header: views of the
// header's arrays.
template <typename Record, void (*Finalize)(Record *)>
class ComplexOwner : public Owner<Record, Finalize> {
 public:
  int N_total() const noexcept { return this->record_->N_total; }
  int M_total() const noexcept { return this->record_->M_total; }
  std::span<complex> f_hat() noexcept {
    return complex_span(this->record_->f_hat, this->record_->N_total);
  }
  std::span<complex> f() noexcept { return complex_span(this->record_->f, this->record_->M_total); }
};

}  // namespace detail

// The core d-variate transform (vexa_plan).
class Plan : public detail::ComplexOwner<vexa_plan, vexa_finalize> {
 public:
  // Default parameters: vexa_init.
  Plan(std::span<const int> N, int M) {
    std::vector<int> sizes(N.begin(), N.end());
    vexa_init(record_, static_cast<int>(sizes.size()), sizes.data(), M);
  }
  // Every parameter: vexa_init_guru.
  Plan(std::span<const int> N, int M, std::span<const int> n, int m, unsigned flags,
       unsigned fft_flags) {
    if (n.size() != N.size()) {
      discard();
      throw std::invalid_argument("vexa::Plan: N and n differ in length");
    }
    std::vector<int> sizes(N.begin(), N.end()), lengths(n.begin(), n.end());
    vexa_init_guru(record_, static_cast<int>(sizes.size()), sizes.data(), M, lengths.data(), m,
                   flags, fft_flags);
  }

  int dimension() const noexcept { return record_->d; }

  std::span<double> x() noexcept {
    return detail::double_span(record_->x, static_cast<std::size_t>(record_->d) *
                                               static_cast<std::size_t>(record_->M_total));
  }

  std::optional<std::string_view> check() { return detail::message(vexa_check(record_)); }
  void precompute() { vexa_precompute_one_psi(record_); }
  void trafo() { vexa_trafo(record_); }
  void adjoint() { vexa_adjoint(record_); }
  void trafo_direct() { vexa_trafo_direct(record_); }
  void adjoint_direct() { vexa_adjoint_direct(record_); }
};

// Cosine (melv_) and sine (dorn_) transforms: one owner over the routines of
// either family.
namespace detail {

template <typename Record>
struct RealRoutines;

template <>
struct RealRoutines<melv_plan> {
  static constexpr auto init = melv_init;
  static constexpr auto init_guru = melv_init_guru;
  static constexpr auto precompute = melv_precompute_one_psi;
  static constexpr auto trafo = melv_trafo;
  static constexpr auto adjoint = melv_adjoint;
  static constexpr auto trafo_direct = melv_trafo_direct;
  static constexpr auto adjoint_direct = melv_adjoint_direct;
  static constexpr auto check = melv_check;
  static constexpr auto finalize = melv_finalize;
};

template <>
struct RealRoutines<dorn_plan> {
  static constexpr auto init = dorn_init;
  static constexpr auto init_guru = dorn_init_guru;
  static constexpr auto precompute = dorn_precompute_one_psi;
  static constexpr auto trafo = dorn_trafo;
  static constexpr auto adjoint = dorn_adjoint;
  static constexpr auto trafo_direct = dorn_trafo_direct;
  static constexpr auto adjoint_direct = dorn_adjoint_direct;
  static constexpr auto check = dorn_check;
  static constexpr auto finalize = dorn_finalize;
};

}  // namespace detail

template <typename Record>
class RealPlan : public detail::Owner<Record, detail::RealRoutines<Record>::finalize> {
  using R = detail::RealRoutines<Record>;
  using detail::Owner<Record, R::finalize>::record_;

 public:
  RealPlan(std::span<const int> N, int M) {
    const std::vector<int> sizes(N.begin(), N.end());
    R::init(record_, static_cast<int>(sizes.size()), sizes.data(), M);
  }
  RealPlan(std::span<const int> N, int M, std::span<const int> n, int m, unsigned flags,
           unsigned fft_flags) {
    if (n.size() != N.size()) {
      this->discard();
      throw std::invalid_argument("vexa::RealPlan: N and n differ in length");
    }
    const std::vector<int> sizes(N.begin(), N.end()), lengths(n.begin(), n.end());
    R::init_guru(record_, static_cast<int>(sizes.size()), sizes.data(), M, lengths.data(), m, flags,
                 fft_flags);
  }

  int dimension() const noexcept { return record_->d; }
  int N_total() const noexcept { return record_->N_total; }
  int M_total() const noexcept { return record_->M_total; }
  std::span<double> x() noexcept {
    return detail::double_span(record_->x, static_cast<std::size_t>(record_->d) *
                                               static_cast<std::size_t>(record_->M_total));
  }
  std::span<double> f_hat() noexcept {
    return detail::double_span(record_->f_hat, static_cast<std::size_t>(record_->N_total));
  }
  std::span<double> f() noexcept {
    return detail::double_span(record_->f, static_cast<std::size_t>(record_->M_total));
  }

  std::optional<std::string_view> check() { return detail::message(R::check(record_)); }
  void precompute() { R::precompute(record_); }
  void trafo() { R::trafo(record_); }
  void adjoint() { R::adjoint(record_); }
  void trafo_direct() { R::trafo_direct(record_); }
  void adjoint_direct() { R::adjoint_direct(record_); }
};

using CosinePlan = RealPlan<melv_plan>;
using SinePlan = RealPlan<dorn_plan>;

// Arbitrary frequencies as well as nodes (quib_plan).
class FrequencyPlan : public detail::ComplexOwner<quib_plan, quib_finalize> {
 public:
  // Default parameters: quib_init with d = N.size() and frequency scales N.
  FrequencyPlan(std::span<const int> N, int N_total, int M) {
    const std::vector<int> scales(N.begin(), N.end());
    quib_init(record_, static_cast<int>(scales.size()), N_total, M, scales.data());
  }
  // Every parameter: quib_init_guru.
  FrequencyPlan(std::span<const int> N, int N_total, int M, std::span<const int> N1, int m,
                unsigned flags) {
    if (N1.size() != N.size()) {
      discard();
      throw std::invalid_argument("vexa::FrequencyPlan: N and N1 differ in length");
    }
    const std::vector<int> scales(N.begin(), N.end()), grid(N1.begin(), N1.end());
    quib_init_guru(record_, static_cast<int>(scales.size()), N_total, M, scales.data(), grid.data(),
                   m, flags);
  }

  int dimension() const noexcept { return record_->d; }
  std::span<double> x() noexcept { return coordinates(record_->x, record_->M_total); }
  std::span<double> v() noexcept { return coordinates(record_->v, record_->N_total); }

  void precompute() { quib_precompute_one_psi(record_); }
  void trafo() { quib_trafo(record_); }
  void adjoint() { quib_adjoint(record_); }
  void trafo_direct() { quib_trafo_direct(record_); }
  void adjoint_direct() { quib_adjoint_direct(record_); }

 private:
  std::span<double> coordinates(double *p, int count) noexcept {
    return detail::double_span(
        p, static_cast<std::size_t>(record_->d) * static_cast<std::size_t>(count));
  }
};

// Spherical harmonics at arbitrary points (sfera_plan). The process-wide
// precomputation is made by SpherePlan::precompute_all and released by
// SpherePlan::forget_all; plans of bandwidth up to its limit use it.
class SpherePlan : public detail::ComplexOwner<sfera_plan, sfera_finalize> {
 public:
  SpherePlan(int N, int M, unsigned flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F) {
    sfera_init_advanced(record_, N, M, flags);
  }

  static void precompute_all(int N, double threshold = 1000.0, unsigned flags = 0,
                             unsigned fpt_flags = 0) {
    sfera_precompute(N, threshold, flags, fpt_flags);
  }
  static void forget_all() { sfera_forget(); }

  int bandwidth() const noexcept { return record_->N; }
  // Points: x()[2j] = phi / (2 pi) in [-1/2, 1/2), x()[2j+1] = theta / (2 pi) in [0, 1/2].
  std::span<double> x() noexcept {
    return detail::double_span(record_->x, 2 * static_cast<std::size_t>(record_->M_total));
  }
  // The coefficient of degree k and order n, |n| <= k <= N.
  complex &coefficient(int k, int n) noexcept {
    const int N = record_->N;
    return f_hat()[static_cast<std::size_t>((2 * N + 2) * (N + 1 - n) + N + 1 + k)];
  }

  void precompute() { sfera_precompute_x(record_); }
  void trafo() { sfera_trafo(record_); }
  void adjoint() { sfera_adjoint(record_); }
  void trafo_direct() { sfera_trafo_direct(record_); }
  void adjoint_direct() { sfera_adjoint_direct(record_); }
};

// Wigner-D expansions at arbitrary rotations (gyra_plan). x() holds
// (alpha, beta, gamma) in radians per rotation; f_hat() runs over k (outer),
// m (middle) and l = max(|k|, |m|) .. N (inner).
class RotationPlan : public detail::ComplexOwner<gyra_plan, gyra_finalize> {
 public:
  RotationPlan(int N, int M, unsigned flags = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F) {
    gyra_init_advanced(record_, N, M, flags);
  }

  int bandwidth() const noexcept { return record_->N; }
  std::span<double> x() noexcept {
    return detail::double_span(record_->x, 3 * static_cast<std::size_t>(record_->M_total));
  }

  void precompute() { gyra_precompute(record_); }
  void trafo() { gyra_trafo(record_); }
  void adjoint() { gyra_adjoint(record_); }
};

// Iterative solvers, over complex vectors (Solver) or doubles
// (RealSolver), for any plan owner whose record begins with the matching
// header. The plan must outlive the solver.
namespace detail {

template <typename Record>
struct SolverRoutines;

template <>
struct SolverRoutines<solver_plan_complex> {
  using header = matvec_plan_complex;
  using element = complex;
  static constexpr auto init = solver_init_advanced_complex;
  static constexpr auto before_loop = solver_before_loop_complex;
  static constexpr auto step = solver_loop_one_step_complex;
  static constexpr auto finalize = solver_finalize_complex;
  static std::span<element> view(fftw_complex *p, int n) { return complex_span(p, n); }
};

template <>
struct SolverRoutines<solver_plan_double> {
  using header = matvec_plan_double;
  using element = double;
  static constexpr auto init = solver_init_advanced_double;
  static constexpr auto before_loop = solver_before_loop_double;
  static constexpr auto step = solver_loop_one_step_double;
  static constexpr auto finalize = solver_finalize_double;
  static std::span<element> view(double *p, int n) {
    return double_span(p, static_cast<std::size_t>(n));
  }
};

}  // namespace detail

template <typename Record>
class SolverOf : public detail::Owner<Record, detail::SolverRoutines<Record>::finalize> {
  using R = detail::SolverRoutines<Record>;
  using detail::Owner<Record, R::finalize>::record_;

 public:
  using element = typename R::element;

  template <typename PlanOwner>
  explicit SolverOf(PlanOwner &plan, unsigned flags = SOLVER_CGNR) {
    R::init(record_, reinterpret_cast<typename R::header *>(plan.get()), flags);
  }

  std::span<element> rhs() noexcept { return R::view(record_->rhs, M()); }
  std::span<element> iterate() noexcept { return R::view(record_->iterate, N()); }
  std::span<double> weights() noexcept {
    return detail::double_span(record_->weights, static_cast<std::size_t>(M()));
  }
  std::span<double> damping() noexcept {
    return detail::double_span(record_->damping, static_cast<std::size_t>(N()));
  }
  double &alpha() noexcept { return record_->alpha; }
  double dot_residual() const noexcept { return record_->dot_residual; }
  double dot_adj_residual() const noexcept { return record_->dot_adj_residual; }

  void before_loop() { R::before_loop(record_); }
  void step() { R::step(record_); }

 private:
  int M() const noexcept { return record_->matvec->M_total; }
  int N() const noexcept { return record_->matvec->N_total; }
};

using Solver = SolverOf<solver_plan_complex>;
using RealSolver = SolverOf<solver_plan_double>;

}  // namespace vexa

#endif  // VEXA_HPP
