// Binding of the iterative solvers: one object per solve, stepping the C
// solver over the matvec header of a plan while holding that plan's lock.
#include <cstring>
#include <optional>
#include <vector>

#include "common.hpp"

namespace vexa_python {
namespace {

// Declared but not defined, so a Solver over a type other than the two specialised below fails to
// compile.
template <typename Scalar>
struct SolverTraits;

template <>
struct SolverTraits<complex> {
  using Record = solver_plan_complex;
  using Header = matvec_plan_complex;
  static void init(Record *r, Header *h, unsigned int f) { solver_init_advanced_complex(r, h, f); }
  static void before_loop(Record *r) { solver_before_loop_complex(r); }
  static void step(Record *r) { solver_loop_one_step_complex(r); }
  static void finalize(Record *r) { solver_finalize_complex(r); }
  // fftw_complex is double[2], the layout of std::complex<double>, so the cast gives access to the
  // same memory without a copy.
  static complex *view(fftw_complex *p) { return reinterpret_cast<complex *>(p); }
};

template <>
struct SolverTraits<double> {
  using Record = solver_plan_double;
  using Header = matvec_plan_double;
  static void init(Record *r, Header *h, unsigned int f) { solver_init_advanced_double(r, h, f); }
  static void before_loop(Record *r) { solver_before_loop_double(r); }
  static void step(Record *r) { solver_loop_one_step_double(r); }
  static void finalize(Record *r) { solver_finalize_double(r); }
  static double *view(double *p) { return p; }
};

template <typename Scalar>
class Solver {
  using Traits = SolverTraits<Scalar>;

 public:
  // y: M samples; x0: N coefficients; weights (M) and damping (N) optional;
  // alpha is the Landweber step length.
  Solver(PlanBase &plan, unsigned int flags, py::array_t<Scalar> y, py::array_t<Scalar> x0,
         std::optional<py::array_t<double>> weights, std::optional<py::array_t<double>> damping,
         double alpha)
      : plan_(plan) {
    if (!plan.double_precision())
      throw std::invalid_argument("plan: the solvers take double-precision plans");
    // The header is cast from void * further down with no check of its own, so the number type has
    // to be settled here. For Scalar = double, a complex plan compares true != false and throws.
    if (plan.complex_valued() != std::is_same_v<Scalar, complex>)
      throw std::invalid_argument("plan: solver of the wrong number type");
    const py::ssize_t M = plan.sample_count(), N = plan.coefficient_count();
    const Scalar *rhs = checked_rows(y, 1, M, "y", false);
    const Scalar *start = checked_rows(x0, 1, N, "x0", false);
    const double *w = weights ? checked_rows(*weights, 1, M, "weights", false) : nullptr;
    const double *damp = damping ? checked_rows(*damping, 1, N, "damping", false) : nullptr;
    // Giving an array is enough to switch its flag on. This has to come before init, which
    // receives the flags.
    if (w) flags |= SOLVER_WEIGHTS;
    if (damp) flags |= SOLVER_DAMPING;
    header_ = static_cast<typename Traits::Header *>(plan.header());
    // Sized once and not resized afterwards, so the pointers that locked() puts in the header stay
    // valid while the solver runs.
    coefficients_.assign(static_cast<std::size_t>(N), Scalar{});
    samples_.assign(static_cast<std::size_t>(M), Scalar{});
    Traits::init(&record_, header_, flags);
    initialised_ = true;
    // The copies go into the record's own arrays, so they must follow init. Samples and weights
    // have M entries, coefficients and damping N.
    std::memcpy(Traits::view(record_.rhs), rhs, sizeof(Scalar) * M);
    std::memcpy(Traits::view(record_.iterate), start, sizeof(Scalar) * N);
    if (w) std::memcpy(record_.weights, w, sizeof(double) * M);
    if (damp) std::memcpy(record_.damping, damp, sizeof(double) * N);
    record_.alpha = alpha;
    locked([this] { Traits::before_loop(&record_); });
  }
  ~Solver() {
    if (initialised_) Traits::finalize(&record_);
  }
  Solver(const Solver &) = delete;
  Solver &operator=(const Solver &) = delete;

  // `count` steps without the GIL; returns the weighted squared residual.
  double step(int count) {
    // The locks are held for the whole batch, so other users of the plan wait until the last step
    // is done. A count of 0 runs no step and returns the residual as it stands.
    locked([this, count] {
      for (int i = 0; i < count; ++i) Traits::step(&record_);
    });
    return record_.dot_residual;
  }
  double dot_residual() const { return record_.dot_residual; }
  double dot_adj_residual() const { return record_.dot_adj_residual; }
  // Returns a fresh array, so later steps do not change a result already handed out.
  py::array_t<Scalar> iterate() const {
    const py::ssize_t N = header_->N_total;
    py::array_t<Scalar> out(N);
    std::memcpy(out.mutable_data(), Traits::view(record_.iterate), sizeof(Scalar) * N);
    return out;
  }

 private:
  // The solver transforms through the plan's own f_hat and f: they point
  // at this solver's work arrays while it runs and are cleared afterwards.
  template <typename Work>
  void locked(Work &&work) {
    // The GIL goes before the plan's lock is awaited: a thread that waited while holding it would
    // stall the lock's owner if that one needed the GIL. Destructors run in reverse, so the locks
    // are released before the GIL is taken back. The work passed in must not touch Python objects.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(plan_.use());
    // Stays empty for families without shared state. Where there is one, its lock is taken after
    // the plan's; keep that order.
    std::optional<std::lock_guard<std::mutex>> family;
    if (std::mutex *shared = plan_.family_mutex()) family.emplace(*shared);
    if constexpr (std::is_same_v<Scalar, complex>) {
      header_->f_hat = as_fftw(coefficients_.data());
      header_->f = as_fftw(samples_.data());
    } else {
      header_->f_hat = coefficients_.data();
      header_->f = samples_.data();
    }
    work();
    // The plan can outlive this solver, so its header must not keep pointers into vectors that go
    // away with it.
    header_->f_hat = nullptr;
    header_->f = nullptr;
  }

  PlanBase &plan_;
  typename Traits::Header *header_ = nullptr;
  std::vector<Scalar> coefficients_, samples_;
  typename Traits::Record record_{};
  bool initialised_ = false;
};

template <typename Scalar>
void bind_solver(py::module_ &m, const char *name) {
  // keep_alive<1, 2> ties the plan (argument 2) to the new solver (1): plan_ and header_ refer to
  // the plan without owning it.
  py::class_<Solver<Scalar>>(m, name)
      .def(py::init<PlanBase &, unsigned int, py::array_t<Scalar>, py::array_t<Scalar>,
                    std::optional<py::array_t<double>>, std::optional<py::array_t<double>>,
                    double>(),
           py::keep_alive<1, 2>())
      .def("step", &Solver<Scalar>::step)
      .def_property_readonly("dot_residual", &Solver<Scalar>::dot_residual)
      .def_property_readonly("dot_adj_residual", &Solver<Scalar>::dot_adj_residual)
      .def("iterate", &Solver<Scalar>::iterate);
}

}  // namespace

void register_solver(py::module_ &m) {
  bind_solver<complex>(m, "SolverComplex");
  bind_solver<double>(m, "SolverDouble");
  // The weight and damping flags are not exported here, since the constructor sets them from its
  // optional arrays.
  m.attr("SOLVER_LANDWEBER") = SOLVER_LANDWEBER;
  m.attr("SOLVER_STEEPEST_DESCENT") = SOLVER_STEEPEST_DESCENT;
  m.attr("SOLVER_CGNR") = SOLVER_CGNR;
  m.attr("SOLVER_CGNE") = SOLVER_CGNE;
}

}  // namespace vexa_python
