// Printing of double and complex vectors to standard output.
//
// With a caption the vector is shown in rows (eight doubles or four complex
// values, one decimal each), every row led by the index of its first entry;
// without one, every entry goes on its own line at full default precision.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "vexa.h"

namespace {

// A null array cannot be shown; the printers end the process instead.
void require_array(const void *x) {
  if (x != nullptr) return;
  std::printf("null pointer\n");
  std::fflush(stdout);
  std::exit(-1);
}

// Rows of `per_row` entries under a caption line; print_entry(k) writes entry k.
template <typename PrintEntry>
void print_rows(const void *x, int n, const char *text, int per_row, PrintEntry print_entry) {
  std::printf("\n %s, adr=%p\n", text, x);
  for (int k = 0; k < n; ++k) {
    if (k % per_row == 0) std::printf("%6td.\t", static_cast<std::ptrdiff_t>(k));
    print_entry(k);
    if (k % per_row == per_row - 1) std::printf("\n");
  }
  if (n > 0 && n % per_row != 0) std::printf("\n");
}

}  // namespace

extern "C" {

void vexa_vpr_double(const double *x, int n, const char *text) {
  require_array(x);
  if (text != nullptr) {
    print_rows(x, n, text, 8, [x](int k) { std::printf("%+.1lE,", x[k]); });
  } else {
    for (int k = 0; k < n; ++k) std::printf("%+lE,\n", x[k]);
  }
  std::fflush(stdout);
}

void vexa_vpr_complex(fftw_complex *x, int n, const char *text) {
  require_array(x);
  if (text != nullptr) {
    print_rows(x, n, text, 4, [x](int k) { std::printf("%+.1lE%+.1lEi,", x[k][0], x[k][1]); });
  } else {
    for (int k = 0; k < n; ++k) std::printf("%+lE%+lEi,\n", x[k][0], x[k][1]);
  }
  std::fflush(stdout);
}

}  // extern "C"
