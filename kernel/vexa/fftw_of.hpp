// FFTW's double and float libraries under one name per real type, so that
// the code that plans and runs FFTs is written once for both precisions.
#pragma once

#include <fftw3.h>

namespace vexa::detail {

// Code templated on a real type plans with guru_dft or dft_1d, runs the plan through execute_dft
// and ends it with destroy, all from one specialisation; other real types fail to compile, since
// the primary template has no definition.
template <typename Real>
struct FftwOf;

template <>
struct FftwOf<double> {
  using complex = fftw_complex;
  using plan = fftw_plan;
  using iodim = fftw_iodim;
  // Strides in dims and howmany count complex values, not bytes; FFTW's null plan on failure goes
  // back to the caller.
  static plan guru_dft(int rank, const iodim *dims, int howmany_rank, const iodim *howmany,
                       complex *in, complex *out, int sign, unsigned flags) {
    return fftw_plan_guru_dft(rank, dims, howmany_rank, howmany, in, out, sign, flags);
  }
  static plan dft_1d(int n, complex *in, complex *out, int sign, unsigned flags) {
    return fftw_plan_dft_1d(n, in, out, sign, flags);
  }
  // The arrays may differ from the planned ones but must match their alignment and in-place or
  // out-of-place layout.
  static void execute_dft(plan p, complex *in, complex *out) { fftw_execute_dft(p, in, out); }
  static void destroy(plan p) { fftw_destroy_plan(p); }
};

// fftwf_plan and fftw_plan are distinct pointer types, so mixing precisions does not compile.
template <>
struct FftwOf<float> {
  using complex = fftwf_complex;
  using plan = fftwf_plan;
  using iodim = fftwf_iodim;
  static plan guru_dft(int rank, const iodim *dims, int howmany_rank, const iodim *howmany,
                       complex *in, complex *out, int sign, unsigned flags) {
    return fftwf_plan_guru_dft(rank, dims, howmany_rank, howmany, in, out, sign, flags);
  }
  static plan dft_1d(int n, complex *in, complex *out, int sign, unsigned flags) {
    return fftwf_plan_dft_1d(n, in, out, sign, flags);
  }
  static void execute_dft(plan p, complex *in, complex *out) { fftwf_execute_dft(p, in, out); }
  static void destroy(plan p) { fftwf_destroy_plan(p); }
};

}  // namespace vexa::detail
