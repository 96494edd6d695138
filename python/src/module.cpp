// The extension module vexa._vexa: installs the failure hook and registers
// the bindings of every family.
#include <atomic>
#include <cstring>

#include "common.hpp"

namespace vexa_python {

// Classifies the failure by searching the message text, so the wording matters: "vexa_malloc: out
// of memory" matches the first phrase and reaches Python as MemoryError, while a message with
// neither phrase becomes LibraryError.
bool LibraryFailure::out_of_memory() const {
  const char *text = what();
  return std::strstr(text, "out of memory") != nullptr ||
         std::strstr(text, "Allocation failed") != nullptr;
}

// The function-local static is built on first use, with thread-safe initialisation, and is then
// shared by the whole process.
std::mutex &planner_mutex() {
  static std::mutex lock;
  return lock;
}

std::mutex &sphere_mutex() {
  static std::mutex lock;
  return lock;
}

namespace {

// Leaves by exception, so control does not go back into the C routine that failed. A null message
// is replaced by a fixed text.
[[noreturn]] void raise_failure(const char *message) {
  throw LibraryFailure(message ? message : "vexa: fatal error");
}

// Test support: let the next `count` allocations succeed and fail the one
// after, the way vexa_malloc fails when the system refuses memory.
std::atomic<long> allocations_left{-1};

void *counting_malloc(size_t n) {
  // fetch_sub returns the value before the decrement. With a count of 2 the calls see 2, 1 and 0,
  // so the third one fails.
  if (allocations_left.fetch_sub(1) == 0) {
    // Disarmed before failing, so one arming produces one failure.
    vexa_malloc_hook = nullptr;
    allocations_left = -1;
    vexa_die("vexa_malloc: out of memory\n");
  }
  return fftw_malloc(n == 0 ? 1 : n);
}

// Test support: the number of blocks taken and not yet returned while the
// tracking hooks are installed. They allocate as vexa_malloc does by default,
// so a block may be returned on either side of the window.
std::atomic<long> live_blocks{0};

void *tracking_malloc(size_t n) {
  live_blocks.fetch_add(1);
  return fftw_malloc(n == 0 ? 1 : n);
}

void tracking_free(void *p) {
  live_blocks.fetch_sub(1);
  fftw_free(p);
}

}  // namespace

}  // namespace vexa_python

PYBIND11_MODULE(_vexa, m) {
  using namespace vexa_python;
  m.doc() = "Compiled core of the vexa package; use the vexa module instead.";
  vexa_die_hook = raise_failure;

  static py::exception<LibraryFailure> library_error(m, "LibraryError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryFailure &e) {
      if (e.out_of_memory())
        PyErr_SetString(PyExc_MemoryError, e.what());
      else
        library_error(e.what());
    }
  });

  m.def(
      "_fail_allocation_after",
      [](long count) {
        allocations_left = count;
        vexa_malloc_hook = counting_malloc;
      },
      "Testing aid: the allocation after the next `count` ones fails.");
  m.def("_clear_allocation_failure", [] {
    vexa_malloc_hook = nullptr;
    allocations_left = -1;
  });
  m.def(
      "_track_blocks",
      [](bool on) {
        if (on) {
          live_blocks = 0;
          vexa_free_hook = tracking_free;
          vexa_malloc_hook = tracking_malloc;
        } else {
          vexa_malloc_hook = nullptr;
          vexa_free_hook = nullptr;
        }
        return live_blocks.load();
      },
      "Testing aid: count the library's blocks (True starts at 0, False stops); returns "
      "the blocks taken and not returned.");
  m.def("_live_blocks", [] { return live_blocks.load(); });
  m.def("version", [] {
    int major = 0, minor = 0, patch = 0;
    vexa_get_version(&major, &minor, &patch);
    return py::make_tuple(major, minor, patch);
  });
  m.def("window_name", [] { return std::string(vexa_get_window_name()); });
  m.def("kernel_level", &vexa_get_kernel_level,
        "The instruction-set level of the vector kernels in use (4, 3 or 0).");

  register_transforms(m);
  register_sphere(m);
  register_solver(m);
  register_triangulation(m);
}
