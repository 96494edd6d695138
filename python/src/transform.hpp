// One owner for every plan record of the form "header + init/precompute/
// transforms/finalize": the record points at the caller's numpy buffers
// (kept alive here) and the batch loop runs without the GIL.
#pragma once

#include <optional>
#include <vector>

#include "common.hpp"

namespace vexa_python {

enum class Operation { trafo, adjoint, trafo_direct, adjoint_direct };

// Traits describe one family: Record, Scalar (complex or double) and the
// C routines. The derived owner's constructor runs init.
template <typename Traits>
class Transform : public PlanBase {
 public:
  using Record = typename Traits::Record;
  using Scalar = typename Traits::Scalar;

  Transform() = default;
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;
  ~Transform() override {
    if (!initialised_) return;
    std::lock_guard<std::mutex> planning(planner_mutex());
    Traits::finalize(&record_);
  }

  void *header() override { return &record_; }
  bool complex_valued() const override { return std::is_same_v<Scalar, complex>; }
  bool double_precision() const override { return !std::is_same_v<Scalar, std::complex<float>>; }
  std::mutex *family_mutex() override { return Traits::family_mutex(); }

  // K rows of `in` to K rows of `out`: coefficients to samples for the
  // forward operations, samples to coefficients for the adjoint ones.
  void run(Operation op, py::array_t<Scalar> in, py::array_t<Scalar> out) {
    const bool forward = op == Operation::trafo || op == Operation::trafo_direct;
    const py::ssize_t in_length = forward ? record_.N_total : record_.M_total;
    const py::ssize_t out_length = forward ? record_.M_total : record_.N_total;
    const py::ssize_t rows = in_length > 0 ? in.size() / in_length : 0;
    Scalar *source = checked_rows(in, rows, in_length, "input", false);
    Scalar *target = checked_rows(out, rows, out_length, "out", true);
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(use());
      std::optional<std::lock_guard<std::mutex>> family;
      if (std::mutex *shared = family_mutex()) family.emplace(*shared);
      for (py::ssize_t row = 0; row < rows; ++row) {
        Scalar *a = source + row * in_length;
        Scalar *b = target + row * out_length;
        set_arrays(forward ? a : b, forward ? b : a);
        switch (op) {
          case Operation::trafo:
            Traits::trafo(&record_);
            break;
          case Operation::adjoint:
            Traits::adjoint(&record_);
            break;
          case Operation::trafo_direct:
            Traits::trafo_direct(&record_);
            break;
          case Operation::adjoint_direct:
            Traits::adjoint_direct(&record_);
            break;
        }
      }
      set_arrays(nullptr, nullptr);
    }
  }

  // Threads of the plan's transforms, for families whose transforms run on
  // threads (Traits::set_threads). The family's routine plans FFTs, so it
  // runs under the planner lock, and under the plan's own so that no
  // transform of another thread runs meanwhile.
  static constexpr bool threaded = requires(Record * r) { Traits::set_threads(r, 1); };
  void set_threads(int threads) {
    if constexpr (threaded) {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(use());
      std::lock_guard<std::mutex> planning(planner_mutex());
      Traits::set_threads(&record_, threads);
    }
  }

  int coefficients() {
    return read([](Record &r) { return r.N_total; });
  }
  int samples() {
    return read([](Record &r) { return r.M_total; });
  }

 protected:
  // Scalar has the layout of the record's element (fftw_complex,
  // fftwf_complex or double).
  void set_arrays(Scalar *coefficients, Scalar *samples) {
    using Pointer = decltype(record_.f);
    record_.f_hat = reinterpret_cast<Pointer>(coefficients);
    record_.f = reinterpret_cast<Pointer>(samples);
  }

  // Runs init under the planner lock, without the GIL (FFTW_MEASURE plans
  // take long). An allocation failure inside init unwinds through here: the
  // record is then left alone (never finalized).
  template <typename Init>
  void initialise(Init &&init) {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> planning(planner_mutex());
    init(&record_);
    initialised_ = true;
  }

  // As initialise for the _init_eps routines, which return a VEXA_EPS_* code
  // and leave the record untouched unless the accuracy is reached.
  template <typename Init>
  void initialise_eps(Init &&init) {
    int code = VEXA_EPS_INVALID_ARGUMENT;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> planning(planner_mutex());
      code = init(&record_);
    }
    if (code == VEXA_EPS_BELOW_FLOOR) throw EpsBelowFloor("eps: below the reachable accuracy");
    // The Python layer has checked every argument but the sizes of the grids
    // the library may choose, all of which it refuses when none fits an int.
    if (code != VEXA_EPS_REACHED)
      throw std::invalid_argument(
          "eps: refused by the library (for sizes this large: no grid it can choose fits "
          "its int limit)");
    initialised_ = true;
  }

  // Window tables for the current nodes, without the GIL.
  template <typename Precompute>
  void precompute(Precompute &&work) {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(use());
    work(&record_);
  }

  // A value read from the record under the plan's lock. The lock is taken
  // without the GIL: no thread ever waits for it while holding the GIL, and
  // none that holds it asks for the GIL, so the two cannot deadlock.
  template <typename Read>
  auto read(Read &&get) {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(use());
    return get(record_);
  }

  Record record_{};
  bool initialised_ = false;
  py::object nodes_;  // the array the record's nodes point at
};

// The record's field that holds the nodes, in double: x, or x_double for a
// single-precision plan (made with VEXAF_DOUBLE_NODES).
template <typename Record>
double *&node_field(Record &r) {
  return r.x;
}
inline double *&node_field(vexaf_plan &r) {
  return r.x_double;
}

}  // namespace vexa_python
