// Arbitrary-frequency transform and the MRI field-inhomogeneity operators:
// time per node (or sample) with the default window, and the measured error
// next to it. The error is taken against exact sums at a fixed subset of the
// outputs, since the full exact sums would take hours at these sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

#include "vexa.h"

namespace {

using cplx = std::complex<double>;

// Each checked output costs one exact sum over the whole other side, so the check in one dimension
// evaluates 64 times 10^6 exponentials.
constexpr int kCheckedOutputs = 64;

// Values lie in [-0.5, 0.5): adding 1.0 makes the divisor a double just above RAND_MAX, so the
// quotient stays below 1 and the sum cannot overflow an int. The draws share the global rand
// state, so the order of the fill loops determines the data.
double uniform() {
  return std::rand() / (RAND_MAX + 1.0) - 0.5;
}

cplx value(const fftw_complex *a, int i) {
  return cplx(a[i][0], a[i][1]);
}

// Relative l2 error over the checked outputs, relative to the exact values.
double relative_error(const std::vector<cplx> &got, const std::vector<cplx> &want) {
  // The sums are pooled over all outputs before dividing, so a single exact value near zero does
  // not dominate. If every exact value were zero the result would be NaN.
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    num += std::norm(got[i] - want[i]);
    den += std::norm(want[i]);
  }
  return std::sqrt(num / den);
}

// Outputs spread evenly over 0 .. count-1.
int checked_index(int i, int count) {
  // With count = 100000, i = 1 gives 1562 and i = 63 gives 98437, so the index stays below count.
  // The product is formed in long long because i * count may exceed an int for larger counts.
  return static_cast<int>(static_cast<long long>(i) * count / kCheckedOutputs);
}

struct QuibProblem {
  quib_plan plan;
  explicit QuibProblem(int d) {
    const int N_total = d == 1 ? 1000000 : 100000;
    // The sides keep the frequency box near the node count: 320^2 = 102400 and 48^3 = 110592
    // against 100000 nodes.
    const int side = d == 1 ? 1000000 : d == 2 ? 320 : 48;
    int N[3] = {side, side, side};
    quib_init(&plan, d, N_total, N_total, N);
    // The library may call a benchmark function several times while it settles the iteration
    // count; the fixed seed gives each call the same problem.
    std::srand(5);
    for (int i = 0; i < d * plan.M_total; ++i) plan.x[i] = uniform();
    for (int i = 0; i < d * plan.N_total; ++i) plan.v[i] = uniform();
    for (int k = 0; k < plan.N_total; ++k)
      plan.f_hat[k][0] = uniform(), plan.f_hat[k][1] = uniform();
    for (int j = 0; j < plan.M_total; ++j) plan.f[j][0] = uniform(), plan.f[j][1] = uniform();
    // Comes after x and v are filled, and in the constructor, so that set-up stays out of the
    // timed loops.
    quib_precompute_one_psi(&plan);
  }
  ~QuibProblem() { quib_finalize(&plan); }

  // Phase without its sign: the forward check negates it and the adjoint check uses it as is. In
  // one dimension |x v| <= 1/4, so the sum reaches at most 250000 turns.
  double phase(int j, int k) const {
    double s = 0.0;
    for (int t = 0; t < plan.d; ++t)
      s += plan.N[t] * plan.x[j * plan.d + t] * plan.v[k * plan.d + t];
    return 6.283185307179586 * s;
  }
};

void BM_QuibTrafo(benchmark::State &state) {
  QuibProblem problem(static_cast<int>(state.range(0)));
  quib_plan &p = problem.plan;
  for (auto _ : state) {
    // The exact sums below read f_hat after these runs, so the check relies on the transform
    // leaving it unchanged.
    quib_trafo(&p);
    benchmark::DoNotOptimize(p.f);
  }
  std::vector<cplx> got, want;
  for (int i = 0; i < kCheckedOutputs; ++i) {
    const int j = checked_index(i, p.M_total);
    cplx sum = 0.0;
    for (int k = 0; k < p.N_total; ++k)
      sum += value(p.f_hat, k) * std::polar(1.0, -problem.phase(j, k));
    got.push_back(value(p.f, j));
    want.push_back(sum);
  }
  state.counters["error"] = relative_error(got, want);
  // The rate is nodes * 1e-9 * iterations / seconds, and kInvert turns it into nanoseconds per
  // node. For 10^6 nodes at 0.1 s per run: 1e-3 / 0.1 = 0.01, inverted 100 ns.
  state.counters["ns_per_node"] =
      benchmark::Counter(p.M_total * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_QuibAdjoint(benchmark::State &state) {
  QuibProblem problem(static_cast<int>(state.range(0)));
  quib_plan &p = problem.plan;
  // The adjoint scales f in place; every run starts from the same samples.
  std::vector<cplx> samples(p.M_total);
  for (int j = 0; j < p.M_total; ++j) samples[j] = value(p.f, j);
  for (auto _ : state) {
    // Keeps the restoring copy out of the measured time.
    state.PauseTiming();
    std::copy(samples.begin(), samples.end(), reinterpret_cast<cplx *>(p.f));
    state.ResumeTiming();
    quib_adjoint(&p);
    benchmark::DoNotOptimize(p.f_hat);
  }
  std::vector<cplx> got, want;
  for (int i = 0; i < kCheckedOutputs; ++i) {
    const int k = checked_index(i, p.N_total);
    cplx sum = 0.0;
    // Sums over the saved samples, since p.f no longer holds the input after a run.
    for (int j = 0; j < p.M_total; ++j) sum += samples[j] * std::polar(1.0, problem.phase(j, k));
    got.push_back(value(p.f_hat, k));
    want.push_back(sum);
  }
  state.counters["error"] = relative_error(got, want);
  state.counters["ns_per_node"] =
      benchmark::Counter(p.M_total * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

BENCHMARK(BM_QuibTrafo)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuibAdjoint)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// MRI: a 128 x 128 image, 2 10^5 samples, times and field values in
// [-1/4, 1/4), m = 6 and N_extra = 32 = 4m + 8, sigma_extra = 2.
constexpr int kImage = 128, kSamples = 200000, kNExtra = 32, kCutOff = 6;
constexpr unsigned kCoreFlags = PRE_PHI_HUT | PRE_PSI | ALLOC_X | ALLOC_F | ALLOC_F_HAT |
                                OUT_OF_PLACE_FFT | CREATE_FFT_PLAN | SORT_NODES;

// The exact field-inhomogeneity sum at sample j.
cplx mri_exact(const fftw_complex *f_hat, const double *field_map, double x0, double x1, double t) {
  cplx sum = 0.0;
  for (int k0 = -kImage / 2; k0 < kImage / 2; ++k0)
    for (int k1 = -kImage / 2; k1 < kImage / 2; ++k1) {
      // Row-major position with both frequencies shifted to start at 0: k0 = k1 = 0 lands at 64 *
      // 128 + 64 = 8256.
      const int k = (k0 + kImage / 2) * kImage + (k1 + kImage / 2);
      const double phase = 6.283185307179586 * (k0 * x0 + k1 * x1 + kNExtra * field_map[k] * t);
      sum += value(f_hat, k) * std::polar(1.0, -phase);
    }
  return sum;
}

// Both MRI benchmarks seed with 7 and draw 3 * kSamples values before calling this, so they get
// the same image and field map although their nodes differ.
void fill_image(fftw_complex *f_hat, double *field_map) {
  for (int k = 0; k < kImage * kImage; ++k) {
    f_hat[k][0] = uniform();
    f_hat[k][1] = uniform();
    field_map[k] = 0.5 * uniform();
  }
}

void BM_MriInh2d1dTrafo(benchmark::State &state) {
  mri_inh_2d1d_plan plan;
  int N[3] = {kImage, kImage, kNExtra}, n[2] = {2 * kImage, 2 * kImage};
  mri_inh_2d1d_init_guru(&plan, N, kSamples, n, kCutOff, 2.0, kCoreFlags, FFTW_ESTIMATE);
  std::srand(7);
  for (int i = 0; i < 2 * kSamples; ++i) plan.core_plan.x[i] = uniform();
  for (int j = 0; j < kSamples; ++j) plan.times[j] = 0.5 * uniform();
  fill_image(plan.f_hat, plan.field_map);
  vexa_precompute_one_psi(&plan.core_plan);
  for (auto _ : state) {
    mri_inh_2d1d_trafo(&plan);
    benchmark::DoNotOptimize(plan.f);
  }
  std::vector<cplx> got, want;
  for (int i = 0; i < kCheckedOutputs; ++i) {
    const int j = checked_index(i, kSamples);
    got.push_back(value(plan.f, j));
    want.push_back(mri_exact(plan.f_hat, plan.field_map, plan.core_plan.x[2 * j],
                             plan.core_plan.x[2 * j + 1], plan.times[j]));
  }
  state.counters["error"] = relative_error(got, want);
  state.counters["ns_per_sample"] = benchmark::Counter(
      kSamples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  mri_inh_2d1d_finalize(&plan);
}

void BM_MriInh3dTrafo(benchmark::State &state) {
  mri_inh_3d_plan plan;
  int N[3] = {kImage, kImage, kNExtra}, n[3] = {2 * kImage, 2 * kImage, 2 * kNExtra};
  mri_inh_3d_init_guru(&plan, N, kSamples, n, kCutOff, 2.0, kCoreFlags, FFTW_ESTIMATE);
  std::srand(7);
  for (int j = 0; j < kSamples; ++j) {
    plan.core_plan.x[3 * j] = uniform();
    plan.core_plan.x[3 * j + 1] = uniform();
    // The third node coordinate carries the sample time, halved to stay in [-1/4, 1/4) like times
    // in the 2d1d plan.
    plan.core_plan.x[3 * j + 2] = 0.5 * uniform();
  }
  fill_image(plan.f_hat, plan.field_map);
  vexa_precompute_one_psi(&plan.core_plan);
  for (auto _ : state) {
    mri_inh_3d_trafo(&plan);
    benchmark::DoNotOptimize(plan.f);
  }
  std::vector<cplx> got, want;
  for (int i = 0; i < kCheckedOutputs; ++i) {
    const int j = checked_index(i, kSamples);
    // Nodes and times are read back from the plan after the runs, so they must still hold what was
    // filled in.
    const double *xj = plan.core_plan.x + 3 * j;
    got.push_back(value(plan.f, j));
    want.push_back(mri_exact(plan.f_hat, plan.field_map, xj[0], xj[1], xj[2]));
  }
  state.counters["error"] = relative_error(got, want);
  state.counters["ns_per_sample"] = benchmark::Counter(
      kSamples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  mri_inh_3d_finalize(&plan);
}

BENCHMARK(BM_MriInh2d1dTrafo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MriInh3dTrafo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
