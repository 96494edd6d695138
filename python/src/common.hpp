// Shared pieces of the Python bindings: the failure path, the locks that
// serialise what the C library cannot do concurrently, and the plan base
// that the solver drives.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

#include "vexa.h"

namespace vexa_python {

namespace py = pybind11;
using complex = std::complex<double>;

// Raised by the library's die hook: vexa_die never returns to its caller,
// so the hook unwinds back into the binding that made the call.
struct LibraryFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  bool out_of_memory() const;
};

// A requested accuracy below what the family can reach: no plan was made.
struct EpsBelowFloor : std::domain_error {
  using std::domain_error::domain_error;
};

// FFTW's planner is not reentrant: every init and finalize (they create and
// destroy FFTW plans) holds this lock. fftw_execute needs no lock.
std::mutex &planner_mutex();

// The spherical transform shares one precomputation across the process;
// its transforms and that precomputation take this lock.
std::mutex &sphere_mutex();

// Every plan record begins with the matvec header; the solver works on
// that header while holding the plan's own lock.
class PlanBase {
 public:
  virtual ~PlanBase() = default;
  virtual void *header() = 0;
  virtual bool complex_valued() const = 0;
  // False for single-precision plans, which no solver takes.
  virtual bool double_precision() const { return true; }
  // Lock of the process-wide state the family's transforms touch, if any.
  virtual std::mutex *family_mutex() { return nullptr; }
  std::mutex &use() { return use_; }
  int coefficient_count() { return static_cast<matvec_plan_double *>(header())->N_total; }
  int sample_count() { return static_cast<matvec_plan_double *>(header())->M_total; }

 private:
  std::mutex use_;
};

// A C-contiguous array of exactly `count` elements per row over `rows` rows;
// anything else is a programming error of the Python layer, reported rather
// than trusted.
template <typename T>
T *checked_rows(py::array_t<T> &a, py::ssize_t rows, py::ssize_t count, const char *name,
                bool writable) {
  const bool contiguous = (a.flags() & py::array::c_style) != 0;
  if (!contiguous || a.size() != rows * count)
    throw std::invalid_argument(std::string(name) + ": expected a C-contiguous array of " +
                                std::to_string(rows * count) + " elements");
  if (writable && !a.writeable())
    throw std::invalid_argument(std::string(name) + ": array is read-only");
  return const_cast<T *>(a.data());
}

inline fftw_complex *as_fftw(complex *p) {
  return reinterpret_cast<fftw_complex *>(p);
}

void register_transforms(py::module_ &m);
void register_sphere(py::module_ &m);
void register_solver(py::module_ &m);
void register_triangulation(py::module_ &m);

}  // namespace vexa_python
