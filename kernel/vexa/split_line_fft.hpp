// A one-dimensional FFT of length n = n1 n2 in pieces that threads can run
// (the four-step algorithm), with results that do not depend on the threads.
//
// With x[n2 j1 + j2] and w = exp(sign 2 pi i / n),
//   X[k1 + n1 k2] = sum_j2 w^(n1 j2 k2) w^(j2 k1) sum_j1 w^(n2 j1 k1) x[n2 j1 + j2]:
//   1. the n2 columns j2 (n1 points n2 apart) transformed in place,
//   2. entry (k1, j2) multiplied by the twiddle w^(j2 k1),
//   3. the n1 rows k1 (n2 contiguous points) transformed into the output at
//      stride n1, which leaves X in natural order there.
// Steps 1-2 run in pieces of adjacent columns, step 3 in pieces of adjacent
// rows; the pieces are fixed by n. A piece takes its columns (rows) a block
// at a time through a buffer of the thread: a column is gathered there into
// contiguous points, transformed, and scattered back with its twiddles, a
// row is transformed into the buffer and written to the output block by
// block, so that every cache line of the grid is read and written once with
// all the points it holds. Straight on the grid, a column's points lie
// n2 values apart, which for lengths with a large power of two (n1 = n2
// = 3072) maps them onto a few cache sets: 7 times the time of FFTW's own
// in-place plan on one thread, against 1.6 times for n1 = 2592, n2 = 3072.
// Each line is one FFTW plan executed on it (fftw_execute_dft), so every
// value is computed the same way whichever thread runs it.
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "vexa/fftw_of.hpp"

namespace vexa::detail::core {

// For lines of Real (double or float) complex values.
template <typename Real>
struct BasicSplitLineFft {
  using Fftw = FftwOf<Real>;
  int n = 0, n1 = 0, n2 = 0;
  typename Fftw::complex *in = nullptr;   // transformed in place by steps 1-2
  typename Fftw::complex *out = nullptr;  // step 3's result
  int column_chunk = 0, row_chunk = 0;
  // One column of n1 contiguous points in place, one row of n2 contiguous
  // points out of place, both on buffers of any alignment.
  typename Fftw::plan column = nullptr;
  typename Fftw::plan row = nullptr;
  // w^a = coarse[a / n2] fine[a % n2] for a = j2 k1 mod n, computed in
  // double and rounded once to Real.
  Real *coarse = nullptr;
  Real *fine = nullptr;
};

using SplitLineFft = BasicSplitLineFft<double>;

// Plans the FFT of sign `sign` from in (overwritten) to out (in != out) for
// a length that splits into factors of at least 16 each; false (nothing to
// destroy) otherwise or where FFTW refuses a plan. Instantiated for double
// and float.
template <typename Real>
bool make_split_line_fft(BasicSplitLineFft<Real> &plan, int n, typename FftwOf<Real>::complex *in,
                         typename FftwOf<Real>::complex *out, int sign, unsigned flags);
template <typename Real>
void execute_split_line_fft(const BasicSplitLineFft<Real> &plan, int threads);
template <typename Real>
void destroy_split_line_fft(BasicSplitLineFft<Real> &plan);

}  // namespace vexa::detail::core
