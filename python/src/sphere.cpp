// Bindings of the spherical transform and of the transform on the rotation
// group. Both work on coefficient arrays in the library's own layouts; the
// Python layer maps them to and from (degree, order) arrays.
#include <vector>

#include "transform.hpp"

namespace vexa_python {
namespace {

// The precomputation shared by every spherical plan of the process: the
// bandwidth limit it was made for (0: none yet) and its stabilisation
// threshold.
int sphere_limit = 0;
constexpr double default_threshold = 1000.0;
double sphere_threshold = default_threshold;

struct SphereTraits {
  using Record = sfera_plan;
  using Scalar = complex;
  static std::mutex *family_mutex() { return &sphere_mutex(); }
  static void trafo(Record *p) { sfera_trafo(p); }
  static void adjoint(Record *p) { sfera_adjoint(p); }
  static void trafo_direct(Record *p) { sfera_trafo_direct(p); }
  static void adjoint_direct(Record *p) { sfera_adjoint_direct(p); }
  static void finalize(Record *p) { sfera_finalize(p); }
  static void set_threads(Record *p, int threads) { sfera_set_threads(p, threads); }
};

// Makes sure the shared precomputation covers bandwidth N at a threshold no
// larger than `threshold` (0: whatever is there). The precomputation keeps
// the smallest threshold asked for: a lower one stabilises more steps of the
// polynomial transforms, so no plan made before loses accuracy. Rebuilding it
// may overlap no transform: the sphere lock keeps them out.
void cover_bandwidth(int N, double threshold) {
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> shared(sphere_mutex());
  const double wanted =
      threshold > 0.0 && threshold < sphere_threshold ? threshold : sphere_threshold;
  if (N <= sphere_limit && wanted == sphere_threshold) return;
  std::lock_guard<std::mutex> planning(planner_mutex());
  int limit = 1;
  while (limit < N || limit < sphere_limit) limit *= 2;
  if (sphere_limit > 0) sfera_forget();
  sphere_limit = 0;
  sfera_precompute(limit, wanted, 0U, 0U);
  sphere_limit = limit;
  sphere_threshold = wanted;
}

// x is (M, 2): (phi / (2 pi), theta / (2 pi)) per point, a private copy.
class SpherePlan : public Transform<SphereTraits> {
 public:
  // With eps > 0 the library chooses the cut-off instead of m.
  // threshold > 0 lowers the shared precomputation's threshold to it.
  SpherePlan(int N, py::array_t<double> x, int m, double eps, double threshold) {
    const py::ssize_t M = x.size() / 2;
    double *points = checked_rows(x, M, 2, "x", false);
    constexpr unsigned int flags = SFERA_ORTHONORMAL | SFERA_CLEAR_PADDING;
    if (eps > 0.0 && threshold <= 0.0) {
      // A plan for an accuracy that got a polynomial stage of its own needs
      // the shared precomputation only for its exact sums: it is made at the
      // first of those, not here (it costs more than the plan itself).
      initialise_eps(
          [&](sfera_plan *p) { return sfera_init_eps(p, N, static_cast<int>(M), eps, flags); });
      tables_at_first_direct_ = record_.legendre_stage != nullptr;
      if (!tables_at_first_direct_) cover_bandwidth(N, threshold);
    } else if (eps > 0.0) {
      cover_bandwidth(N, threshold);
      initialise_eps(
          [&](sfera_plan *p) { return sfera_init_eps(p, N, static_cast<int>(M), eps, flags); });
    } else {
      cover_bandwidth(N, threshold);
      initialise([&](sfera_plan *p) {
        sfera_init_guru(
            p, N, static_cast<int>(M), flags,
            PRE_PHI_HUT | PRE_PSI | OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | BLOCKWISE_ADJOINT, m);
      });
    }
    record_.x = points;
    nodes_ = x;
    precompute([](sfera_plan *p) { sfera_precompute_x(p); });
  }
  // The exact sums read the shared precomputation's recurrence tables.
  void run_sphere(Operation op, py::array_t<complex> in, py::array_t<complex> out) {
    if (tables_at_first_direct_ &&
        (op == Operation::trafo_direct || op == Operation::adjoint_direct))
      cover_bandwidth(record_.N, 0.0);
    run(op, in, out);
  }
  int bandwidth() {
    return read([](sfera_plan &r) { return r.N; });
  }
  int m() {
    return read([](sfera_plan &r) { return r.core_plan.m; });
  }

 private:
  bool tables_at_first_direct_ = false;
};

struct RotationTraits {
  using Record = gyra_plan;
  using Scalar = complex;
  static std::mutex *family_mutex() { return nullptr; }
  static void trafo(Record *p) { gyra_trafo(p); }
  static void adjoint(Record *p) { gyra_adjoint(p); }
  // Exact sums come from a plan made with exact = true.
  static void trafo_direct(Record *p) { gyra_trafo(p); }
  static void adjoint_direct(Record *p) { gyra_adjoint(p); }
  static void finalize(Record *p) { gyra_finalize(p); }
  static void set_threads(Record *p, int threads) { gyra_set_threads(p, threads); }
};

// x is (M, 3) Euler angles (alpha, beta, gamma) in radians, a private copy.
class RotationPlan : public Transform<RotationTraits> {
 public:
  // With eps > 0 the library chooses the cut-off and FFT length instead of m.
  // threshold: stabilisation threshold of the polynomial transforms of the
  // plan made from m (the tolerance init takes the library's default).
  RotationPlan(int N, py::array_t<double> x, int m, bool exact, double eps, int threshold) {
    const py::ssize_t M = x.size() / 3;
    double *rotations = checked_rows(x, M, 3, "x", false);
    const unsigned int flags = exact ? GYRA_CORE_EXACT | GYRA_FPT_EXACT : 0U;
    if (eps > 0.0 && !exact) {
      initialise_eps(
          [&](gyra_plan *p) { return gyra_init_eps(p, N, static_cast<int>(M), eps, flags); });
    } else {
      initialise([&](gyra_plan *p) {
        gyra_init_guru(p, N, static_cast<int>(M), flags,
                       PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                           CREATE_FFT_PLAN | BLOCKWISE_ADJOINT,
                       m, threshold);
      });
    }
    record_.x = rotations;
    nodes_ = x;
    precompute([](gyra_plan *p) { gyra_precompute(p); });
  }
  int bandwidth() {
    return read([](gyra_plan &r) { return r.N; });
  }
  int m() {
    return read([](gyra_plan &r) { return r.core_plan.m; });
  }
  std::vector<int> n() {
    return read([](gyra_plan &r) { return std::vector<int>(r.core_plan.n, r.core_plan.n + 3); });
  }
  int threshold() {
    return read([](gyra_plan &r) { return r.threshold; });
  }
};

}  // namespace

void register_sphere(py::module_ &m) {
  py::class_<SpherePlan, PlanBase>(m, "SpherePlan")
      .def(py::init<int, py::array_t<double>, int, double, double>())
      .def("run", &SpherePlan::run_sphere)
      .def("set_threads", &SpherePlan::set_threads)
      .def_property_readonly("N", &SpherePlan::bandwidth)
      .def_property_readonly("m", &SpherePlan::m)
      .def_property_readonly("coefficient_count", &SpherePlan::coefficients)
      .def_property_readonly("sample_count", &SpherePlan::samples);
  py::class_<RotationPlan, PlanBase>(m, "RotationPlan")
      .def(py::init<int, py::array_t<double>, int, bool, double, int>())
      .def("run", &RotationPlan::run)
      .def("set_threads", &RotationPlan::set_threads)
      .def_property_readonly("N", &RotationPlan::bandwidth)
      .def_property_readonly("m", &RotationPlan::m)
      .def_property_readonly("n", &RotationPlan::n)
      .def_property_readonly("threshold", &RotationPlan::threshold)
      .def_property_readonly("coefficient_count", &RotationPlan::coefficients)
      .def_property_readonly("sample_count", &RotationPlan::samples);
  m.def("_sphere_limit", [] { return sphere_limit; });
  m.def(
      "sphere_threshold", [] { return sphere_threshold; },
      "The stabilisation threshold of the spherical precomputation.");
}

}  // namespace vexa_python
