// Spherical Delaunay triangulation: construction time per node (trmesh_),
// Voronoi regions per node (crlist_) and nearest-node queries (nearnd_), each
// with a check of the result next to the time: arcs that fail the Delaunay
// test, the deviation of the region areas from 4 pi, and queries whose answer
// differs from a linear scan. The queries are random and each starts its
// walk at the previous answer, so a query costs a walk of about sqrt(N) steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "vexa.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Sphere {
  int n;
  std::vector<double> x, y, z;
  std::vector<int> list, lptr, lend, near, next;
  std::vector<double> dist;
  int lnew = 0, ier = 0;

  explicit Sphere(int count, unsigned seed = 1)
      : n(count), x(n), y(n), z(n), list(6 * n), lptr(6 * n), lend(n), near(n), next(n), dist(n) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    for (int k = 0; k < n; ++k) {
      const double a = normal(gen), b = normal(gen), c = normal(gen);
      const double r = std::sqrt(a * a + b * b + c * c);
      x[k] = a / r, y[k] = b / r, z[k] = c / r;
    }
  }
  void build() {
    trmesh_(&n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &lnew,
            near.data(), next.data(), dist.data(), &ier);
  }
  // Arcs whose swap test asks for a swap (0 for a Delaunay triangulation).
  int violations() {
    int bad = 0;
    for (int io1 = 1; io1 <= n; ++io1) {
      const int end = lend[io1 - 1];
      int lp = end;
      do {
        const int prev = lp;
        lp = lptr[lp - 1];
        int io2 = std::abs(list[lp - 1]);
        int in1 = std::abs(list[lptr[lp - 1] - 1]), in2 = std::abs(list[prev - 1]);
        if (io2 > io1) bad += swptst_(&in1, &in2, &io1, &io2, x.data(), y.data(), z.data());
      } while (lp != end);
    }
    return bad;
  }
};

void set_rate(benchmark::State &state, double per_iteration, const char *name) {
  state.counters[name] =
      benchmark::Counter(per_iteration * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

void BM_Trmesh(benchmark::State &state) {
  Sphere s(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    s.build();
    benchmark::DoNotOptimize(s.lnew);
  }
  set_rate(state, s.n, "ns_per_node");
  state.counters["ier"] = s.ier;
  state.counters["non_delaunay_arcs"] = s.violations();
  state.counters["euler_defect"] = (s.lnew - 1) - (6 * s.n - 12);
}
BENCHMARK(BM_Trmesh)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Crlist(benchmark::State &state) {
  Sphere s(static_cast<int>(state.range(0)));
  s.build();
  const int nv = 2 * s.n - 4;
  std::vector<int> listc(6 * s.n), ltri(6);
  std::vector<double> xc(nv), yc(nv), zc(nv), rc(nv);
  int ncol = 1, nb = 0, ier = 0;
  for (auto _ : state) {
    crlist_(&s.n, &ncol, s.x.data(), s.y.data(), s.z.data(), s.list.data(), s.lend.data(),
            s.lptr.data(), &s.lnew, ltri.data(), listc.data(), &nb, xc.data(), yc.data(), zc.data(),
            rc.data(), &ier);
    benchmark::DoNotOptimize(xc.data());
  }
  set_rate(state, s.n, "ns_per_node");
  // Sum of the Voronoi region areas.
  long double total = 0;
  for (int k = 1; k <= s.n; ++k) {
    double node[3] = {s.x[k - 1], s.y[k - 1], s.z[k - 1]};
    const int end = s.lend[k - 1];
    int lp = end;
    do {
      const int v = listc[lp - 1] - 1;
      lp = s.lptr[lp - 1];
      const int w = listc[lp - 1] - 1;
      double c[3] = {xc[v], yc[v], zc[v]}, d[3] = {xc[w], yc[w], zc[w]};
      total += areas_(node, c, d);
    } while (lp != end);
  }
  state.counters["ier"] = ier;
  state.counters["area_error"] = static_cast<double>(std::fabs(total - 4 * pi));
}
BENCHMARK(BM_Crlist)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Nearnd(benchmark::State &state) {
  Sphere s(static_cast<int>(state.range(0)));
  s.build();
  const Sphere queries(1024, 2);
  std::vector<int> found(queries.n);
  for (auto _ : state) {
    int ist = 1;
    for (int q = 0; q < queries.n; ++q) {
      double p[3] = {queries.x[q], queries.y[q], queries.z[q]}, al;
      ist = found[q] = nearnd_(p, &ist, &s.n, s.x.data(), s.y.data(), s.z.data(), s.list.data(),
                               s.lptr.data(), s.lend.data(), &al);
    }
    benchmark::DoNotOptimize(found.data());
  }
  set_rate(state, queries.n, "ns_per_query");
  int wrong = 0;
  for (int q = 0; q < 256; ++q) {
    int best = 0;
    double best_dot = -2;
    for (int k = 0; k < s.n; ++k) {
      const double d = queries.x[q] * s.x[k] + queries.y[q] * s.y[k] + queries.z[q] * s.z[k];
      if (d > best_dot) best_dot = d, best = k + 1;
    }
    wrong += best != found[q];
  }
  state.counters["wrong_of_256"] = wrong;
}
BENCHMARK(BM_Nearnd)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
