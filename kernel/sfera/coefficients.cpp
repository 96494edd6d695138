// Coefficient-array operations of the spherical transform: orthonormal
// scaling, clearing of the entries that carry no coefficient, the working
// copy, and the rewriting of Chebyshev coefficients in cos theta as Fourier
// coefficients in theta together with its conjugate transpose.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "sfera/sfera.hpp"
#include "util/complex.hpp"
#include "util/memory.hpp"
#include "vexa.h"

namespace vexa::detail::sfera {

void sfera_orthonormalise(fftw_complex *f_hat, int N) {
  for (int n = -N; n <= N; ++n) {
    complex *row = sfera_row(f_hat, N, n);
    for (int k = std::abs(n); k <= N; ++k) row[k] *= std::sqrt((2.0 * k + 1.0) * inverse_four_pi);
  }
}

// Row N+1-n holds coefficients from column N+1+|n| on; the columns before
// it, and all of row 0 (n = N+1), are padding.
void sfera_clear_padding(fftw_complex *f_hat, int N) {
  for (int n = -N; n <= N + 1; ++n) {
    complex *row = sfera_row(f_hat, N, n) - (N + 1);
    for (int c = 0; c < N + 1 + std::abs(n); ++c) row[c] = 0.0;
  }
}

ForwardWork::ForwardWork(sfera_plan *plan, bool output_free) : data_(nullptr), owned_(false) {
  const std::size_t total = sfera_total(plan->N);
  if (!(plan->flags & SFERA_KEEP_F_HAT)) {
    plan->f_hat_work = plan->f_hat;
    data_ = plan->f_hat;
  } else {
    if (plan->f_hat_work) {
      data_ = plan->f_hat_work;
    } else if (output_free && static_cast<std::size_t>(plan->M_total) >= total) {
      data_ = plan->f;
    } else {
      data_ = allocate<fftw_complex>(total);
      owned_ = true;
    }
    std::memcpy(data_, plan->f_hat, total * sizeof(fftw_complex));
  }
  if (plan->flags & SFERA_ORTHONORMAL) sfera_orthonormalise(data_, plan->N);
}

ForwardWork::~ForwardWork() {
  if (owned_) vexa_free(data_);
}

// Even n: the order's part is a polynomial in cos theta, so
//   sum_k c_k T_k(cos theta) = c_0 + sum_{k>=1} (c_k / 2)(e^{ik theta} + e^{-ik theta}).
// Odd n: the part is sin theta times such a polynomial, and
//   sin theta cos(j theta) = (sin((j+1) theta) - sin((j-1) theta)) / 2
// gives sin theta sum_j c_j T_j = sum_{k>=1} s_k sin(k theta) with
// s_k = (c'_{k-1} - c_{k+1}) / 2, c'_0 = 2 c_0, c'_j = c_j otherwise. Then
// sin(k theta) = (e^{ik theta} - e^{-ik theta}) / (2i). The degree of the
// polynomial is at most N-1 for odd n, so sin((N+1) theta) carries nothing.
// Entry k multiplies e^{-ik theta} in the core sum, entry -k e^{+ik theta}.
void chebyshev_to_fourier(complex *row, int N, int n) {
  if (n % 2 == 0) {
    for (int k = 1; k <= N; ++k) {
      row[k] *= 0.5;
      row[-k] = row[k];
    }
    row[-(N + 1)] = 0.0;
    return;
  }
  const complex quarter_i(0.0, 0.25);
  // Ascending k reads c_{k-1} (already rewritten) and c_{k+1} (not yet),
  // so c_{k-1} is carried in a register.
  complex previous = 2.0 * row[0];
  for (int k = 1; k <= N; ++k) {
    const complex current = row[k];
    const complex next = k < N ? row[k + 1] : complex(0.0);
    const complex value = quarter_i * (previous - next);
    row[k] = value;
    row[-k] = -value;
    previous = current;
  }
  row[0] = 0.0;
  row[-(N + 1)] = 0.0;
}

// Even n: c_0 = e_0 and c_k = (e_k + e_{-k}) / 2. Odd n, with
// g_k = e_k - e_{-k} (g_0 = g_{N+1} = 0): c_0 = -(i/2) g_1 and
// c_k = -(i/4)(g_{k+1} - g_{k-1}), the transpose of the conjugated factors
// of the forward rewriting.
void fourier_to_chebyshev(complex *row, int N, int n) {
  if (n % 2 == 0) {
    for (int k = 1; k <= N; ++k) row[k] = 0.5 * (row[k] + row[-k]);
    return;
  }
  const complex minus_quarter_i(0.0, -0.25);
  // g_{k-1} of the entries being overwritten is carried in a register.
  complex previous = 0.0;
  complex current = row[1] - row[-1];
  row[0] = 2.0 * minus_quarter_i * current;
  for (int k = 1; k <= N; ++k) {
    const complex next = k < N ? row[k + 1] - row[-(k + 1)] : complex(0.0);
    row[k] = minus_quarter_i * (next - previous);
    previous = current;
    current = next;
  }
}

}  // namespace vexa::detail::sfera
