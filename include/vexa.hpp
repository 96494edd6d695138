// vexa.hpp: a thin, header-only C++20 interface over the C ABI of vexa.
//
// Each plan type is a move-only owner: the constructor runs the C init
// routine, the destructor the C finalize routine. Arrays are exposed as
// std::span views (complex arrays as std::complex<double>, which has the
// layout of fftw_complex). Nothing here computes anything itself: every call
// forwards to the C routine of the same name.
//
// Three ways to make an owner: the C init routine's parameters (vexa_init,
// vexa_init_guru, ...), a requested accuracy (Plan(N, M, vexa::eps(1e-9))
// runs vexa_init_eps), or a record that a C init routine made
// (Plan(vexa::adopt, record) takes it over; Plan(vexa::adopt, init) runs the
// callable init(&record) on the owner's record).
//
// Failures: a size or an allocation the library refuses ends a C program
// through vexa_die (exit status 1, and nothing printed unless a die hook
// prints). While an owner's constructor runs, and the program has no die
// hook of its own, that failure is thrown as vexa::Failure instead; the
// blocks the init routine had taken by then are not returned. A requested
// accuracy the family cannot reach throws vexa::EpsError (nothing made).
//
// Threads: FFTW's planner is not thread-safe, and the init and finalize
// routines plan and destroy FFTW plans. Every constructor, destructor and
// other call here that plans or destroys holds one process-wide mutex
// (vexa::planner_mutex()), so owners may be made and dropped on any thread;
// a program that also calls the C init/finalize routines directly should take
// the same mutex around them. The transforms run without the lock: distinct
// plans transform concurrently, one plan from one thread at a time.
#ifndef VEXA_HPP
#define VEXA_HPP

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "vexa.hpp needs C++20 (std::span): compile with -std=c++20"
#endif

#include <complex>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vexa.h"

namespace vexa {

using complex = std::complex<double>;

// The mutex the owners hold around every call that plans or destroys FFTW plans.
inline std::mutex &planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The library refused a size or an allocation while an owner was being made
// (the message vexa_die received, without its line break).
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A requested accuracy that the family cannot reach (code() is
// VEXA_EPS_BELOW_FLOOR) or whose arguments are invalid
// (VEXA_EPS_INVALID_ARGUMENT); no plan was made.
class EpsError : public std::invalid_argument {
 public:
  explicit EpsError(int code)
      : std::invalid_argument(code == VEXA_EPS_BELOW_FLOOR
                                  ? "vexa: eps is below what this plan can reach"
                                  : "vexa: invalid sizes or eps for a plan of that accuracy"),
        code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// A requested relative l2 error, for the constructors that choose m and the
// grid lengths themselves: vexa::Plan plan({64, 64}, M, vexa::eps(1e-12)).
struct eps {
  explicit constexpr eps(double value) noexcept : value(value) {}
  double value;
};

// Tag of the constructors that take over a record made by a C init routine.
struct adopt_t {
  explicit adopt_t() = default;
};
inline constexpr adopt_t adopt{};

// A read-only list of sizes: a braced list ({40, 24}), a std::array, a
// std::vector or a std::span of int.
class Sizes {
 public:
  Sizes(std::initializer_list<int> list) noexcept : values_(list.begin(), list.size()) {}
  template <typename Range,
            typename = std::enable_if_t<std::is_convertible_v<const Range &, std::span<const int>>>>
  Sizes(const Range &range) noexcept : values_(std::span<const int>(range)) {}

  const int *data() const noexcept { return values_.data(); }
  int size() const noexcept { return static_cast<int>(values_.size()); }

 private:
  // A braced list's array lives until the end of the call that received it,
  // which is as long as a constructor needs it.
  std::span<const int> values_;
};

namespace detail {

inline std::span<complex> complex_span(fftw_complex *p, int count) {
  return {reinterpret_cast<complex *>(p), p ? static_cast<std::size_t>(count) : 0};
}

inline std::span<std::complex<float>> complex_span(fftwf_complex *p, int count) {
  return {reinterpret_cast<std::complex<float> *>(p), p ? static_cast<std::size_t>(count) : 0};
}

template <typename Real>
inline std::span<Real> double_span(Real *p, std::size_t count) {
  return {p, p ? count : 0};
}

inline std::optional<std::string_view> message(const char *text) {
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

[[noreturn]] inline void throw_failure(const char *message) {
  std::string text(message ? message : "vexa: the library refused the plan");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  throw Failure(text);
}

// Holds the planner mutex and, when the program has set no die hook, routes
// vexa_die to throw_failure for the duration of one call. The hook is only
// written under the mutex, and read only by vexa_die.
template <typename Call>
decltype(auto) locked(Call &&call) {
  const std::lock_guard<std::mutex> lock(planner_mutex());
  struct Scope {
    bool installed = vexa_die_hook == nullptr;
    Scope() noexcept {
      if (installed) vexa_die_hook = throw_failure;
    }
    ~Scope() {
      if (installed && vexa_die_hook == throw_failure) vexa_die_hook = nullptr;
    }
  } scope;
  return call();
}

// Shared move-only ownership of a C plan record: Finalize is the C routine
// that releases what the record owns. The record lives on the heap, so its
// address (which other plans, e.g. a solver, keep) survives moves of the owner.
// A moved-from owner is empty: its views are empty spans, its sizes 0, and a
// call that would reach the C library throws std::logic_error.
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

  // Takes over a record a C init routine made: the owner keeps a copy of its
  // fields (no record holds a pointer to itself) and zeroes the caller's
  // record, so that finalizing it as well does nothing. Adopt a record before
  // anything keeps its address (a solver made over it).
  Owner(adopt_t, Record &made) : record_(new Record(made)) { made = Record{}; }
  // Runs init(record), any C init routine on the owner's own record, under
  // the planner mutex (and with failures thrown, as every constructor here):
  // Plan(vexa::adopt, [&](vexa_plan *p) { vexa_init_lin(p, ...); }).
  template <typename Init, typename = std::enable_if_t<std::is_invocable_v<Init &, Record *>>>
  Owner(adopt_t, Init &&init) : Owner() {
    initialize(init);
  }

  // The C record, for routines this interface does not wrap; null after a move.
  Record *get() noexcept { return record_; }
  const Record *get() const noexcept { return record_; }
  // False after the owner has been moved from.
  explicit operator bool() const noexcept { return record_ != nullptr; }

 protected:
  Owner() : record_(new Record{}) {}

  // Runs a C init routine on the record under the planner mutex. An init that
  // returns a code (the _init_eps routines) throws EpsError unless it is
  // VEXA_EPS_REACHED; on any throw the record is dropped unfinalized (a
  // refused init leaves nothing to release, a failing one may leave blocks).
  template <typename Init>
  void initialize(Init &&init) {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Init &, Record *>>) {
        locked([&] { init(record_); });
      } else {
        const int code = locked([&] { return static_cast<int>(init(record_)); });
        if (code != VEXA_EPS_REACHED) throw EpsError(code);
      }
    } catch (...) {
      discard();
      throw;
    }
  }
  // For constructors that throw before the init routine has run.
  void discard() noexcept {
    delete record_;
    record_ = nullptr;
  }
  // The record, for a call into the library.
  Record *live() const {
    if (!record_) throw std::logic_error("vexa: plan used after it was moved from");
    return record_;
  }

  Record *record_;

 private:
  void reset() noexcept {
    if (record_) {
      {
        const std::lock_guard<std::mutex> lock(planner_mutex());
        Finalize(record_);
      }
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
  using Owner<Record, Finalize>::Owner;
  int N_total() const noexcept { return this->record_ ? this->record_->N_total : 0; }
  int M_total() const noexcept { return this->record_ ? this->record_->M_total : 0; }
  // std::complex<double>, or std::complex<float> for a single-precision record.
  using value_span = decltype(complex_span(std::declval<Record &>().f, 0));
  value_span f_hat() noexcept {
    return this->record_ ? complex_span(this->record_->f_hat, this->record_->N_total)
                         : value_span{};
  }
  value_span f() noexcept {
    return this->record_ ? complex_span(this->record_->f, this->record_->M_total) : value_span{};
  }
};

}  // namespace detail

// The core d-variate transform (vexa_plan).
class Plan : public detail::ComplexOwner<vexa_plan, vexa_finalize> {
 public:
  // Plan(vexa::adopt, record) and Plan(vexa::adopt, init): see detail::Owner.
  using ComplexOwner::ComplexOwner;
  // For an accuracy: vexa_init_eps, by default without a window table
  // (VEXA_EPS_FLAGS; vexa.h says what each flag set costs).
  // Plan plan({64, 64}, M, vexa::eps(1e-12)).
  Plan(Sizes N, int M, eps accuracy, unsigned flags = VEXA_EPS_FLAGS,
       unsigned fft_flags = VEXA_FFTW_FLAGS) {
    initialize([&](vexa_plan *p) {
      return vexa_init_eps(p, N.size(), N.data(), M, accuracy.value, flags, fft_flags);
    });
  }
  // Default parameters: vexa_init. Plan plan({40, 24}, M) for a 40 x 24 box.
  Plan(Sizes N, int M) {
    initialize([&](vexa_plan *p) { vexa_init(p, N.size(), N.data(), M); });
  }
  // Every parameter: vexa_init_guru.
  Plan(Sizes N, int M, Sizes n, int m, unsigned flags, unsigned fft_flags) {
    if (n.size() != N.size()) {
      discard();
      throw std::invalid_argument("vexa::Plan: N and n differ in length");
    }
    initialize([&](vexa_plan *p) {
      vexa_init_guru(p, N.size(), N.data(), M, n.data(), m, flags, fft_flags);
    });
  }

  int dimension() const noexcept { return record_ ? record_->d : 0; }

  std::span<double> x() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->x, static_cast<std::size_t>(record_->d) *
                                               static_cast<std::size_t>(record_->M_total));
  }

  // Threads of the plan's transforms (vexa_set_threads, which plans FFTs:
  // under the planner mutex); 0 gives the plan back to the caller's thread.
  void set_threads(int threads) {
    detail::locked([&] { vexa_set_threads(live(), threads); });
  }
  int threads() const { return vexa_get_threads(live()); }

  std::optional<std::string_view> check() { return detail::message(vexa_check(live())); }
  void precompute() { vexa_precompute_one_psi(live()); }
  void trafo() { vexa_trafo(live()); }
  void adjoint() { vexa_adjoint(live()); }
  void trafo_direct() { vexa_trafo_direct(live()); }
  void adjoint_direct() { vexa_adjoint_direct(live()); }
};

// The core transform in single precision (vexaf_plan, vexa/single.h):
// std::complex<float> data, nodes in float, or in double with
// VEXAF_DOUBLE_NODES (x_double()).
class PlanF : public detail::ComplexOwner<vexaf_plan, vexaf_finalize> {
 public:
  using ComplexOwner::ComplexOwner;
  // For an accuracy: vexaf_init_eps. PlanF plan({512, 512}, M, vexa::eps(1e-5)).
  PlanF(Sizes N, int M, eps accuracy, unsigned flags = VEXAF_DEFAULT_FLAGS,
        unsigned fft_flags = VEXA_FFTW_FLAGS) {
    initialize([&](vexaf_plan *p) {
      return vexaf_init_eps(p, N.size(), N.data(), M, accuracy.value, flags, fft_flags);
    });
  }
  // Every parameter: vexaf_init_guru.
  PlanF(Sizes N, int M, Sizes n, int m, unsigned flags, unsigned fft_flags) {
    if (n.size() != N.size()) {
      discard();
      throw std::invalid_argument("vexa::PlanF: N and n differ in length");
    }
    initialize([&](vexaf_plan *p) {
      vexaf_init_guru(p, N.size(), N.data(), M, n.data(), m, flags, fft_flags);
    });
  }

  int dimension() const noexcept { return record_ ? record_->d : 0; }
  // The nodes the plan reads: x() in float, or x_double() with
  // VEXAF_DOUBLE_NODES (the other view is empty).
  std::span<float> x() noexcept { return nodes(record_ ? record_->x : nullptr); }
  std::span<double> x_double() noexcept { return nodes(record_ ? record_->x_double : nullptr); }

  void set_threads(int threads) { vexaf_set_threads(live(), threads); }
  std::optional<std::string_view> check() { return detail::message(vexaf_check(live())); }
  void precompute() { vexaf_precompute_one_psi(live()); }
  void trafo() { vexaf_trafo(live()); }
  void adjoint() { vexaf_adjoint(live()); }
  void trafo_direct() { vexaf_trafo_direct(live()); }
  void adjoint_direct() { vexaf_adjoint_direct(live()); }

 private:
  template <typename Real>
  std::span<Real> nodes(Real *p) const {
    return record_ ? detail::double_span(p, static_cast<std::size_t>(record_->d) *
                                                static_cast<std::size_t>(record_->M_total))
                   : std::span<Real>{};
  }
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
  static constexpr auto init_eps = melv_init_eps;
  static constexpr auto precompute = melv_precompute_one_psi;
  static constexpr auto trafo = melv_trafo;
  static constexpr auto adjoint = melv_adjoint;
  static constexpr auto trafo_direct = melv_trafo_direct;
  static constexpr auto adjoint_direct = melv_adjoint_direct;
  static constexpr auto check = melv_check;
  static constexpr auto finalize = melv_finalize;
  static constexpr auto set_threads = melv_set_threads;
  static constexpr auto get_threads = melv_get_threads;
};

template <>
struct RealRoutines<dorn_plan> {
  static constexpr auto init = dorn_init;
  static constexpr auto init_guru = dorn_init_guru;
  static constexpr auto init_eps = dorn_init_eps;
  static constexpr auto precompute = dorn_precompute_one_psi;
  static constexpr auto trafo = dorn_trafo;
  static constexpr auto adjoint = dorn_adjoint;
  static constexpr auto trafo_direct = dorn_trafo_direct;
  static constexpr auto adjoint_direct = dorn_adjoint_direct;
  static constexpr auto check = dorn_check;
  static constexpr auto finalize = dorn_finalize;
  static constexpr auto set_threads = dorn_set_threads;
  static constexpr auto get_threads = dorn_get_threads;
};

}  // namespace detail

template <typename Record>
class RealPlan : public detail::Owner<Record, detail::RealRoutines<Record>::finalize> {
  using R = detail::RealRoutines<Record>;
  using Base = detail::Owner<Record, R::finalize>;
  using Base::live;
  using Base::record_;

 public:
  using Base::Base;
  RealPlan(Sizes N, int M) {
    this->initialize([&](Record *p) { R::init(p, N.size(), N.data(), M); });
  }
  RealPlan(Sizes N, int M, Sizes n, int m, unsigned flags, unsigned fft_flags) {
    if (n.size() != N.size()) {
      this->discard();
      throw std::invalid_argument("vexa::RealPlan: N and n differ in length");
    }
    this->initialize(
        [&](Record *p) { R::init_guru(p, N.size(), N.data(), M, n.data(), m, flags, fft_flags); });
  }
  // For an accuracy: *_init_eps, which chooses m and n for the Kaiser-Bessel
  // window of *_init_guru; the simple inits' flags unless given, since that
  // window is slow without its PRE_PSI table.
  RealPlan(Sizes N, int M, eps accuracy)
      : RealPlan(N, M, accuracy, N.size() < 2 ? VEXA_DEFAULT_FLAGS_1D : VEXA_DEFAULT_FLAGS_ND) {}
  RealPlan(Sizes N, int M, eps accuracy, unsigned flags, unsigned fft_flags = VEXA_FFTW_FLAGS) {
    this->initialize([&](Record *p) {
      return R::init_eps(p, N.size(), N.data(), M, accuracy.value, flags, fft_flags);
    });
  }

  int dimension() const noexcept { return record_ ? record_->d : 0; }
  int N_total() const noexcept { return record_ ? record_->N_total : 0; }
  int M_total() const noexcept { return record_ ? record_->M_total : 0; }
  std::span<double> x() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->x, static_cast<std::size_t>(record_->d) *
                                               static_cast<std::size_t>(record_->M_total));
  }
  std::span<double> f_hat() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->f_hat, static_cast<std::size_t>(record_->N_total));
  }
  std::span<double> f() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->f, static_cast<std::size_t>(record_->M_total));
  }

  // Threads of the plan's transforms (melv_set_threads / dorn_set_threads,
  // which plan FFTs: under the planner mutex); 0 gives the plan back to the
  // caller's thread.
  void set_threads(int threads) {
    detail::locked([&] { R::set_threads(live(), threads); });
  }
  int threads() const { return R::get_threads(live()); }

  std::optional<std::string_view> check() { return detail::message(R::check(live())); }
  void precompute() { R::precompute(live()); }
  void trafo() { R::trafo(live()); }
  void adjoint() { R::adjoint(live()); }
  void trafo_direct() { R::trafo_direct(live()); }
  void adjoint_direct() { R::adjoint_direct(live()); }
};

using CosinePlan = RealPlan<melv_plan>;
using SinePlan = RealPlan<dorn_plan>;

// Arbitrary frequencies as well as nodes (quib_plan).
class FrequencyPlan : public detail::ComplexOwner<quib_plan, quib_finalize> {
 public:
  using ComplexOwner::ComplexOwner;
  // Default parameters: quib_init with d = N.size() and frequency scales N.
  FrequencyPlan(Sizes N, int N_total, int M) {
    initialize([&](quib_plan *p) { quib_init(p, N.size(), N_total, M, N.data()); });
  }
  // Every parameter: quib_init_guru.
  FrequencyPlan(Sizes N, int N_total, int M, Sizes N1, int m, unsigned flags) {
    if (N1.size() != N.size()) {
      discard();
      throw std::invalid_argument("vexa::FrequencyPlan: N and N1 differ in length");
    }
    initialize([&](quib_plan *p) {
      quib_init_guru(p, N.size(), N_total, M, N.data(), N1.data(), m, flags);
    });
  }
  // For an accuracy: quib_init_eps, with quib_init's flags unless given.
  FrequencyPlan(Sizes N, int N_total, int M, eps accuracy,
                unsigned flags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F |
                                 ALLOC_V) {
    initialize([&](quib_plan *p) {
      return quib_init_eps(p, N.size(), N_total, M, N.data(), accuracy.value, flags);
    });
  }

  int dimension() const noexcept { return record_ ? record_->d : 0; }
  std::span<double> x() noexcept {
    return record_ ? coordinates(record_->x, record_->M_total) : std::span<double>{};
  }
  std::span<double> v() noexcept {
    return record_ ? coordinates(record_->v, record_->N_total) : std::span<double>{};
  }

  void precompute() { quib_precompute_one_psi(live()); }
  void trafo() { quib_trafo(live()); }
  void adjoint() { quib_adjoint(live()); }
  void trafo_direct() { quib_trafo_direct(live()); }
  void adjoint_direct() { quib_adjoint_direct(live()); }

 private:
  std::span<double> coordinates(double *p, int count) noexcept {
    return detail::double_span(
        p, static_cast<std::size_t>(record_->d) * static_cast<std::size_t>(count));
  }
};

// Spherical harmonics at arbitrary points (sfera_plan). The process-wide
// precomputation is made by SpherePlan::precompute_all and released by
// SpherePlan::forget_all; plans of bandwidth up to its limit use it. The
// spherical plans share those process-wide tables: run them from one thread.
class SpherePlan : public detail::ComplexOwner<sfera_plan, sfera_finalize> {
 public:
  using ComplexOwner::ComplexOwner;
  SpherePlan(int N, int M, unsigned flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F) {
    initialize([&](sfera_plan *p) { sfera_init_advanced(p, N, M, flags); });
  }
  // For an accuracy: sfera_init_eps (precompute_all is still the caller's).
  SpherePlan(int N, int M, eps accuracy,
             unsigned flags = SFERA_OWN_X | SFERA_OWN_F_HAT | SFERA_OWN_F) {
    initialize([&](sfera_plan *p) { return sfera_init_eps(p, N, M, accuracy.value, flags); });
  }

  static void precompute_all(int N, double threshold = 1000.0, unsigned flags = 0,
                             unsigned fpt_flags = 0) {
    detail::locked([&] { sfera_precompute(N, threshold, flags, fpt_flags); });
  }
  static void forget_all() {
    detail::locked([] { sfera_forget(); });
  }

  int bandwidth() const noexcept { return record_ ? record_->N : 0; }
  // Points: x()[2j] = phi / (2 pi) in [-1/2, 1/2), x()[2j+1] = theta / (2 pi) in [0, 1/2].
  std::span<double> x() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->x, 2 * static_cast<std::size_t>(record_->M_total));
  }
  // The coefficient of degree k and order n, |n| <= k <= N.
  complex &coefficient(int k, int n) {
    const int N = live()->N;
    return f_hat()[static_cast<std::size_t>((2 * N + 2) * (N + 1 - n) + N + 1 + k)];
  }

  void precompute() { sfera_precompute_x(live()); }
  void trafo() { sfera_trafo(live()); }
  void adjoint() { sfera_adjoint(live()); }
  void trafo_direct() { sfera_trafo_direct(live()); }
  void adjoint_direct() { sfera_adjoint_direct(live()); }
};

// Wigner-D expansions at arbitrary rotations (gyra_plan). x() holds
// (alpha, beta, gamma) in radians per rotation; f_hat() runs over k (outer),
// m (middle) and l = max(|k|, |m|) .. N (inner).
class RotationPlan : public detail::ComplexOwner<gyra_plan, gyra_finalize> {
 public:
  using ComplexOwner::ComplexOwner;
  RotationPlan(int N, int M, unsigned flags = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F) {
    initialize([&](gyra_plan *p) { gyra_init_advanced(p, N, M, flags); });
  }
  // For an accuracy: gyra_init_eps.
  RotationPlan(int N, int M, eps accuracy,
               unsigned flags = GYRA_OWN_X | GYRA_OWN_F_HAT | GYRA_OWN_F) {
    initialize([&](gyra_plan *p) { return gyra_init_eps(p, N, M, accuracy.value, flags); });
  }

  int bandwidth() const noexcept { return record_ ? record_->N : 0; }
  std::span<double> x() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->x, 3 * static_cast<std::size_t>(record_->M_total));
  }

  void precompute() { gyra_precompute(live()); }
  void trafo() { gyra_trafo(live()); }
  void adjoint() { gyra_adjoint(live()); }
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
  using Base = detail::Owner<Record, R::finalize>;
  using Base::live;
  using Base::record_;

 public:
  using element = typename R::element;

  template <typename PlanOwner>
  explicit SolverOf(PlanOwner &plan, unsigned flags = SOLVER_CGNR) {
    if (!plan) {
      this->discard();
      throw std::logic_error("vexa: solver made over a plan that was moved from");
    }
    this->initialize(
        [&](Record *p) { R::init(p, reinterpret_cast<typename R::header *>(plan.get()), flags); });
  }

  std::span<element> rhs() noexcept {
    return record_ ? R::view(record_->rhs, M()) : std::span<element>{};
  }
  std::span<element> iterate() noexcept {
    return record_ ? R::view(record_->iterate, N()) : std::span<element>{};
  }
  std::span<double> weights() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->weights, static_cast<std::size_t>(M()));
  }
  std::span<double> damping() noexcept {
    if (!record_) return {};
    return detail::double_span(record_->damping, static_cast<std::size_t>(N()));
  }
  double &alpha() { return live()->alpha; }
  double dot_residual() const noexcept { return record_ ? record_->dot_residual : 0.0; }
  double dot_adj_residual() const noexcept { return record_ ? record_->dot_adj_residual : 0.0; }

  void before_loop() { R::before_loop(live()); }
  void step() { R::step(live()); }

 private:
  int M() const noexcept { return record_->matvec->M_total; }
  int N() const noexcept { return record_->matvec->N_total; }
};

using Solver = SolverOf<solver_plan_complex>;
using RealSolver = SolverOf<solver_plan_double>;

}  // namespace vexa

#endif  // VEXA_HPP
