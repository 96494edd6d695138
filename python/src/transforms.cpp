// Bindings of the transforms on integer frequency boxes (core, cosine, sine)
// and of the transform with arbitrary frequencies.
#include <string>
#include <vector>

#include "transform.hpp"

namespace vexa_python {
namespace {

// The plan never owns x, f_hat or f: they are the caller's buffers.
constexpr unsigned int ownership_bits = ALLOC_X | ALLOC_F_HAT | ALLOC_F;

// Transform calls the C library only through these static functions, so nothing here holds state.
// BoxPlan also calls check and precompute, which a traits type passed to it must therefore supply.
struct CoreTraits {
  using Record = vexa_plan;
  using Scalar = complex;
  // With no family lock, Transform::run holds just the plan's own lock, so transforms of two
  // different plans may overlap while two on one plan may not.
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { vexa_trafo(p); }
  static void adjoint(Record *p) { vexa_adjoint(p); }
  static void trafo_direct(Record *p) { vexa_trafo_direct(p); }
  static void adjoint_direct(Record *p) { vexa_adjoint_direct(p); }
  static void precompute(Record *p) { vexa_precompute_one_psi(p); }
  static const char *check(Record *p) { return vexa_check(p); }
  static void finalize(Record *p) { vexa_finalize(p); }
  // The presence of this function makes Transform::threaded true, which in turn lets bind_box
  // expose set_threads.
  static void set_threads(Record *p, int threads) { vexa_set_threads(p, threads); }
};

// Single precision: complex64 data, the nodes in double.
struct CoreSingleTraits {
  using Record = vexaf_plan;
  using Scalar = std::complex<float>;
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { vexaf_trafo(p); }
  static void adjoint(Record *p) { vexaf_adjoint(p); }
  static void trafo_direct(Record *p) { vexaf_trafo_direct(p); }
  static void adjoint_direct(Record *p) { vexaf_adjoint_direct(p); }
  static void precompute(Record *p) { vexaf_precompute_one_psi(p); }
  static const char *check(Record *p) { return vexaf_check(p); }
  static void finalize(Record *p) { vexaf_finalize(p); }
  static void set_threads(Record *p, int threads) { vexaf_set_threads(p, threads); }
};

// Scalar is double, so complex_valued() reports false and run accepts real arrays for both
// coefficients and samples.
struct CosineTraits {
  using Record = melv_plan;
  using Scalar = double;
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { melv_trafo(p); }
  static void adjoint(Record *p) { melv_adjoint(p); }
  static void trafo_direct(Record *p) { melv_trafo_direct(p); }
  static void adjoint_direct(Record *p) { melv_adjoint_direct(p); }
  static void precompute(Record *p) { melv_precompute_one_psi(p); }
  static const char *check(Record *p) { return melv_check(p); }
  static void finalize(Record *p) { melv_finalize(p); }
  static void set_threads(Record *p, int threads) { melv_set_threads(p, threads); }
};

struct SineTraits {
  using Record = dorn_plan;
  using Scalar = double;
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { dorn_trafo(p); }
  static void adjoint(Record *p) { dorn_adjoint(p); }
  static void trafo_direct(Record *p) { dorn_trafo_direct(p); }
  static void adjoint_direct(Record *p) { dorn_adjoint_direct(p); }
  static void precompute(Record *p) { dorn_precompute_one_psi(p); }
  static const char *check(Record *p) { return dorn_check(p); }
  static void finalize(Record *p) { dorn_finalize(p); }
  static void set_threads(Record *p, int threads) { dorn_set_threads(p, threads); }
};

// There is no check here, which BoxPlan requires, so FrequencyPlan sets up its record itself
// instead of going through that template.
struct FrequencyTraits {
  using Record = quib_plan;
  using Scalar = complex;
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { quib_trafo(p); }
  static void adjoint(Record *p) { quib_adjoint(p); }
  static void trafo_direct(Record *p) { quib_trafo_direct(p); }
  static void adjoint_direct(Record *p) { quib_adjoint_direct(p); }
  static void precompute(Record *p) { quib_precompute_one_psi(p); }
  static void finalize(Record *p) { quib_finalize(p); }
  static void set_threads(Record *p, int threads) { quib_set_threads(p, threads); }
};

// Plans over a box of integer frequencies: N[t] per dimension, FFT (or
// cosine/sine grid) lengths n[t], cut-off m. The nodes array is (M, d).
// With eps > 0 the family's _init_eps routine chooses m and n instead.
template <typename Traits, auto Init, auto InitEps>
class BoxPlan : public Transform<Traits> {
 public:
  // If the check at the end refuses the nodes, the exception leaves this constructor, but the
  // Transform base is already complete and initialised_ is true, so its destructor still finalizes
  // the record. If init itself throws, initialised_ stays false and nothing is finalized.
  BoxPlan(std::vector<int> N, py::array_t<double> x, std::vector<int> n, int m, unsigned int flags,
          unsigned int fft_flags, double eps) {
    const int d = static_cast<int>(N.size());
    // This must come before the division by d. The length of n is checked even when eps > 0,
    // although its values are then ignored.
    if (d < 1 || n.size() != N.size()) throw std::invalid_argument("n: one length per dimension");
    // M follows from the array's size: 200 values with d = 2 give 100 nodes.
    const py::ssize_t M = d > 0 ? x.size() / d : 0;
    double *nodes = checked_rows(x, M, d, "x", false);
    // Ownership bits passed by the caller are dropped silently, not refused: the record's pointers
    // are aimed at numpy memory, which the plan must not own.
    flags &= ~ownership_bits;
    // Zero, a negative value and NaN all fail this comparison and take the explicit m and n.
    if (eps > 0.0) {
      this->initialise_eps([&](typename Traits::Record *p) {
        return InitEps(p, d, N.data(), static_cast<int>(M), eps, flags, fft_flags);
      });
    } else {
      this->initialise([&](typename Traits::Record *p) {
        Init(p, d, N.data(), static_cast<int>(M), n.data(), m, flags, fft_flags);
      });
    }
    // Needs an initialised record. Until the next line stores the reference, the parameter x keeps
    // the buffer alive.
    check_and_precompute(nodes);
    this->nodes_ = x;
  }

  // Same number of nodes, new positions: only the window tables change.
  // The record's node pointer, its check and its precomputation change under
  // the plan's lock, so no transform of another thread sees them halfway;
  // the Python reference to the nodes is swapped after, with the GIL.
  void set_points(py::array_t<double> x) {
    // The expected shape comes from the record: a plan made for 100 nodes in 2 dimensions has x
    // checked as 100 rows of 2.
    double *nodes = checked_rows(x, this->record_.M_total, this->record_.d, "x", false);
    check_and_precompute(nodes);
    // Reached only when the check passed. Assigning earlier could free the old array while the
    // record still points at it, and after a refusal would leave nodes_ holding a different array
    // from the one in use.
    this->nodes_ = x;
  }

  // Read from the record, not remembered from the constructor, because with eps > 0 the library
  // picked the value.
  int m() {
    return this->read([](auto &r) { return r.m; });
  }
  // Copies the d entries while the lock is held, so the result does not refer to the record's
  // memory.
  std::vector<int> n() {
    return this->read([](auto &r) { return std::vector<int>(r.n, r.n + r.d); });
  }
  std::vector<double> sigma() {
    return this->read([](auto &r) { return std::vector<double>(r.sigma, r.sigma + r.d); });
  }
  // May differ from the constructor's argument: the ownership bits were cleared there, and the
  // single-precision init functions add VEXAF_DOUBLE_NODES.
  unsigned int flags() {
    return this->read([](auto &r) { return r.flags; });
  }

 private:
  // Points the record at `nodes`, checks it and computes the window tables.
  // The check looks at the array pointers only to see that they are set; the
  // caller's arrays arrive at each transform. A refused check leaves the
  // previous nodes in place.
  void check_and_precompute(double *nodes) {
    // Declared outside the block so that the message outlives it and is thrown once the lock is
    // released and the GIL is held again.
    const char *problem = nullptr;
    {
      py::gil_scoped_release unlocked;
      // Taken after the GIL is dropped and, by reverse destruction, released before the GIL is
      // taken back. Swapping the two declarations would let a thread wait for the GIL while
      // holding the plan's lock.
      std::lock_guard<std::mutex> guard(this->use());
      auto &r = this->record_;
      // A reference, so assigning to it changes the record. The overload picks x_double for
      // vexaf_plan and x for the other records.
      double *&field = node_field(r);
      double *previous = field;
      field = nodes;
      using Pointer = decltype(r.f);
      // The node address is just a non-null placeholder for both data pointers, which are null
      // between transforms and would otherwise look unset to the check.
      r.f = r.f_hat = reinterpret_cast<Pointer>(field);
      problem = Traits::check(&r);
      // Cleared on both outcomes, so that the placeholder never stays behind as a data pointer.
      r.f = r.f_hat = nullptr;
      // On refusal the precomputation is skipped, so the existing window tables still belong to
      // the restored nodes. The tables may be computed only for nodes that passed.
      if (problem)
        field = previous;
      else
        Traits::precompute(&r);
    }
    // pybind11 turns std::domain_error into a Python ValueError carrying the library's message.
    if (problem) throw std::domain_error(problem);
  }
};

// BoxPlan takes its init routine as a template argument and calls it with this one parameter list,
// which each family's wrapper has to match.
void core_init(vexa_plan *p, int d, int *N, int M, int *n, int m, unsigned int flags,
               unsigned int fft_flags) {
  vexa_init_guru(p, d, N, M, n, m, flags, fft_flags);
}
void core_single_init(vexaf_plan *p, int d, int *N, int M, int *n, int m, unsigned int flags,
                      unsigned int fft_flags) {
  // The flag is forced because node_field hands out x_double for this record; without it the nodes
  // would be written to a field the plan was not set up to use.
  vexaf_init_guru(p, d, N, M, n, m, flags | VEXAF_DOUBLE_NODES, fft_flags);
}
void cosine_init(melv_plan *p, int d, int *N, int M, int *n, int m, unsigned int flags,
                 unsigned int fft_flags) {
  melv_init_guru(p, d, N, M, n, m, flags, fft_flags);
}
void sine_init(dorn_plan *p, int d, int *N, int M, int *n, int m, unsigned int flags,
               unsigned int fft_flags) {
  dorn_init_guru(p, d, N, M, n, m, flags, fft_flags);
}

// Returns the library's VEXA_EPS_* code unchanged; Transform::initialise_eps turns anything but
// VEXA_EPS_REACHED into an exception.
int core_init_eps(vexa_plan *p, int d, const int *N, int M, double eps, unsigned int flags,
                  unsigned int fft_flags) {
  return vexa_init_eps(p, d, N, M, eps, flags, fft_flags);
}
int core_single_init_eps(vexaf_plan *p, int d, const int *N, int M, double eps, unsigned int flags,
                         unsigned int fft_flags) {
  // The tolerance route needs VEXAF_DOUBLE_NODES just as core_single_init does, since both end in
  // the same check_and_precompute.
  return vexaf_init_eps(p, d, N, M, eps, flags | VEXAF_DOUBLE_NODES, fft_flags);
}
int cosine_init_eps(melv_plan *p, int d, const int *N, int M, double eps, unsigned int flags,
                    unsigned int fft_flags) {
  return melv_init_eps(p, d, N, M, eps, flags, fft_flags);
}
int sine_init_eps(dorn_plan *p, int d, const int *N, int M, double eps, unsigned int flags,
                  unsigned int fft_flags) {
  return dorn_init_eps(p, d, N, M, eps, flags, fft_flags);
}

using CorePlan = BoxPlan<CoreTraits, core_init, core_init_eps>;
using CoreSinglePlan = BoxPlan<CoreSingleTraits, core_single_init, core_single_init_eps>;
using CosinePlan = BoxPlan<CosineTraits, cosine_init, cosine_init_eps>;
using SinePlan = BoxPlan<SineTraits, sine_init, sine_init_eps>;

// Arbitrary frequencies v (K, d) at nodes x (M, d): both are private copies
// made by the Python layer, since the fast routines rescale x in place.
// With eps > 0 quib_init_eps chooses N1 and m instead.
class FrequencyPlan : public Transform<FrequencyTraits> {
 public:
  // Init comes first, then the node and frequency pointers are set, and last the window tables are
  // computed from them. The tables are made once: this class has no counterpart to
  // BoxPlan::set_points.
  FrequencyPlan(py::array_t<double> x, py::array_t<double> v, std::vector<int> N,
                std::vector<int> N1, int m, unsigned int flags, double eps) {
    const int d = static_cast<int>(N.size());
    if (d < 1 || N1.size() != N.size()) throw std::invalid_argument("N1: one size per dimension");
    // Both counts use the same d, taken from N: with d = 3, a v of 150 values gives K = 50
    // frequencies.
    const py::ssize_t M = x.size() / d, K = v.size() / d;
    // The last argument is true, as for the output array in run, because the fast routines write
    // into x; v is passed with false.
    double *nodes = checked_rows(x, M, d, "x", true);
    double *frequencies = checked_rows(v, K, d, "v", false);
    // ALLOC_V joins the cleared bits because the frequencies, too, live in a numpy buffer.
    flags &= ~(ownership_bits | ALLOC_V);
    // N is used on both branches; N1 and m matter only on the second, though the length of N1 has
    // been checked either way.
    if (eps > 0.0) {
      initialise_eps([&](quib_plan *p) {
        return quib_init_eps(p, d, static_cast<int>(K), static_cast<int>(M), N.data(), eps, flags);
      });
    } else {
      initialise([&](quib_plan *p) {
        quib_init_guru(p, d, static_cast<int>(K), static_cast<int>(M), N.data(), N1.data(), m,
                       flags);
      });
    }
    record_.x = nodes;
    record_.v = frequencies;
    // The record holds raw pointers, so these two references are what keeps the arrays alive after
    // the constructor returns.
    nodes_ = x;
    frequencies_ = v;
    precompute([](quib_plan *p) { quib_precompute_one_psi(p); });
  }

  int m() {
    return read([](quib_plan &r) { return r.m; });
  }
  std::vector<int> N() {
    return read([](quib_plan &r) { return std::vector<int>(r.N, r.N + r.d); });
  }
  // With eps > 0 these are the sizes the library chose, not the ones passed in.
  std::vector<int> N1() {
    return read([](quib_plan &r) { return std::vector<int>(r.N1, r.N1 + r.d); });
  }
  std::vector<double> sigma() {
    return read([](quib_plan &r) { return std::vector<double>(r.sigma, r.sigma + r.d); });
  }

 private:
  // Keeps alive the array that record_.v points at, as nodes_ in the base does for record_.x.
  py::object frequencies_;
};

// Plan must be a BoxPlan: the constructor signature below repeats that class's parameter list and
// has to change with it. No argument names are given, so Python passes them by position.
template <typename Plan>
void bind_box(py::module_ &m, const char *name) {
  py::class_<Plan, PlanBase> plan(m, name);
  // A discarded branch is not instantiated, so a family without Traits::set_threads would simply
  // lack the method in Python.
  if constexpr (Plan::threaded) plan.def("set_threads", &Plan::set_threads);
  plan.def(py::init<std::vector<int>, py::array_t<double>, std::vector<int>, int, unsigned int,
                    unsigned int, double>())
      .def("run", &Plan::run)
      .def("set_points", &Plan::set_points)
      .def_property_readonly("m", &Plan::m)
      .def_property_readonly("n", &Plan::n)
      .def_property_readonly("sigma", &Plan::sigma)
      .def_property_readonly("flags", &Plan::flags)
      .def_property_readonly("coefficient_count", &Plan::coefficients)
      .def_property_readonly("sample_count", &Plan::samples);
}

}  // namespace

void register_transforms(py::module_ &m) {
  // The run methods take an Operation, which pybind11 can convert only once the enum is
  // registered; the plans bound in register_sphere rely on this too.
  py::enum_<Operation>(m, "Operation")
      .value("trafo", Operation::trafo)
      .value("adjoint", Operation::adjoint)
      .value("trafo_direct", Operation::trafo_direct)
      .value("adjoint_direct", Operation::adjoint_direct);
  // pybind11 requires a base class to be registered before its derived classes, so this precedes
  // the plans below, and this function has to run before register_sphere.
  py::class_<PlanBase>(m, "PlanBase");
  bind_box<CorePlan>(m, "CorePlan");
  bind_box<CoreSinglePlan>(m, "CoreSinglePlan");
  bind_box<CosinePlan>(m, "CosinePlan");
  bind_box<SinePlan>(m, "SinePlan");
  py::class_<FrequencyPlan, PlanBase>(m, "FrequencyPlan")
      .def(py::init<py::array_t<double>, py::array_t<double>, std::vector<int>, std::vector<int>,
                    int, unsigned int, double>())
      .def("run", &FrequencyPlan::run)
      .def("set_threads", &FrequencyPlan::set_threads)
      .def_property_readonly("m", &FrequencyPlan::m)
      .def_property_readonly("N", &FrequencyPlan::N)
      .def_property_readonly("N1", &FrequencyPlan::N1)
      .def_property_readonly("sigma", &FrequencyPlan::sigma);

  // The cut-off and grid lengths of the fastest core plan predicted to reach
  // eps: (code, m, n) with the library's VEXA_EPS_* code.
  m.def("choose_parameters", [](std::vector<int> N, int M, double eps, unsigned int flags) {
    int cut = 0;
    // One entry per dimension, because the library writes its lengths straight into this buffer.
    std::vector<int> lengths(N.size(), 0);
    const int code = vexa_choose_parameters(static_cast<int>(N.size()), N.data(), M, eps, flags,
                                            &cut, lengths.data());
    // Failure shows only in the code, not as an exception as in the plan constructors, so the
    // caller must look at it before using cut and lengths.
    return py::make_tuple(code, cut, lengths);
  });
  m.def("best_eps", &vexa_best_eps);
  m.def("single_best_eps", &vexaf_best_eps);
  m.def("next_fft_length", &vexa_next_fft_length);
  // Derived from ValueError, so a handler for that catches it as well, while Python code can still
  // tell an unreachable accuracy from the other refusals.
  py::register_exception<EpsBelowFloor>(m, "EpsBelowFloor", PyExc_ValueError);
  // For comparison with the first element that choose_parameters returns.
  m.attr("EPS_REACHED") = VEXA_EPS_REACHED;
  m.attr("EPS_BELOW_FLOOR") = VEXA_EPS_BELOW_FLOOR;
  // From here to BLOCKWISE_ADJOINT the values are for the plans' flags argument. The ALLOC_* bits
  // are not exported; the constructors would clear them anyway.
  m.attr("PRE_PHI_HUT") = PRE_PHI_HUT;
  m.attr("PRE_LIN_PSI") = PRE_LIN_PSI;
  m.attr("PRE_PSI") = PRE_PSI;
  m.attr("PRE_FULL_PSI") = PRE_FULL_PSI;
  m.attr("OUT_OF_PLACE_FFT") = OUT_OF_PLACE_FFT;
  m.attr("CREATE_FFT_PLAN") = CREATE_FFT_PLAN;
  m.attr("SORT_NODES") = SORT_NODES;
  m.attr("BLOCKWISE_ADJOINT") = BLOCKWISE_ADJOINT;
  // The FFTW constants belong in the separate fft_flags argument and must not be combined with the
  // plan flags above.
  m.attr("FFTW_ESTIMATE") = FFTW_ESTIMATE;
  m.attr("FFTW_MEASURE") = FFTW_MEASURE;
  m.attr("FFTW_DESTROY_INPUT") = FFTW_DESTROY_INPUT;
}

}  // namespace vexa_python
