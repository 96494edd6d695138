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
  // For constructors whose init routine throws before the record is live.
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

}  // namespace detail

// The core d-variate transform (vexa_plan).
class Plan : public detail::Owner<vexa_plan, vexa_finalize> {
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
  int N_total() const noexcept { return record_->N_total; }
  int M_total() const noexcept { return record_->M_total; }

  std::span<double> x() noexcept {
    return {record_->x, record_->x ? static_cast<std::size_t>(record_->d) *
                                       static_cast<std::size_t>(record_->M_total)
                                 : 0};
  }
  std::span<complex> f_hat() noexcept { return detail::complex_span(record_->f_hat, record_->N_total); }
  std::span<complex> f() noexcept { return detail::complex_span(record_->f, record_->M_total); }

  std::optional<std::string_view> check() { return detail::message(vexa_check(record_)); }
  void precompute() { vexa_precompute_one_psi(record_); }
  void trafo() { vexa_trafo(record_); }
  void adjoint() { vexa_adjoint(record_); }
  void trafo_direct() { vexa_trafo_direct(record_); }
  void adjoint_direct() { vexa_adjoint_direct(record_); }
};

// The header of a plan record, for the solvers: every plan record of the
// library begins with it.
template <typename PlanOwner>
matvec_plan_complex *complex_header(PlanOwner &plan) {
  return reinterpret_cast<matvec_plan_complex *>(plan.get());
}

// Iterative solver over complex vectors (solver_plan_complex) for any plan
// whose record begins with the complex header. The plan must outlive the solver.
class Solver : public detail::Owner<solver_plan_complex, solver_finalize_complex> {
 public:
  template <typename PlanOwner>
  explicit Solver(PlanOwner &plan, unsigned flags = SOLVER_CGNR) {
    solver_init_advanced_complex(record_, complex_header(plan), flags);
  }

  std::span<complex> rhs() noexcept { return detail::complex_span(record_->rhs, M()); }
  std::span<complex> iterate() noexcept { return detail::complex_span(record_->iterate, N()); }
  std::span<double> weights() noexcept {
    return {record_->weights, record_->weights ? static_cast<std::size_t>(M()) : 0};
  }
  std::span<double> damping() noexcept {
    return {record_->damping, record_->damping ? static_cast<std::size_t>(N()) : 0};
  }
  double &alpha() noexcept { return record_->alpha; }
  double dot_residual() const noexcept { return record_->dot_residual; }
  double dot_adj_residual() const noexcept { return record_->dot_adj_residual; }

  void before_loop() { solver_before_loop_complex(record_); }
  void step() { solver_loop_one_step_complex(record_); }

 private:
  int M() const noexcept { return record_->matvec->M_total; }
  int N() const noexcept { return record_->matvec->N_total; }
};

}  // namespace vexa

#endif  // VEXA_HPP
