// Prints the triangulations of a fixed collection of node sets, with point
// locations, nearest nodes and orientation tests on near-degenerate triples.
// The build compiles this program with the triangulation twice, for the build
// machine and for any x86-64; a test compares the two outputs, which must be
// identical: the topology may not depend on the instruction set.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vexa.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Point {
  double x, y, z;
};

Point unit(double a, double b, double c) {
  const double r = std::sqrt(a * a + b * b + c * c);
  return {a / r, b / r, c / r};
}

Point on_sphere(double lat, double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Uniform points from the generator's raw integers only, so that both builds
// see the same coordinates whatever the distributions of the library do.
std::vector<Point> random_points(int n, unsigned seed, double cap_z) {
  std::mt19937 gen(seed);
  auto uniform = [&] { return (gen() >> 5) * (1.0 / 134217728.0) * 2.0 - 1.0; };
  std::vector<Point> pts;
  while (static_cast<int>(pts.size()) < n) {
    const double a = uniform(), b = uniform(), c = uniform();
    const double r2 = a * a + b * b + c * c;
    if (r2 > 1.0 || r2 < 1e-4) continue;
    const Point p = unit(a, b, c);
    if (p.z > cap_z) pts.push_back(p);
  }
  return pts;
}

// Normalised midpoints of random pairs: each lies on the great circle of its
// pair up to rounding, so its orientation against the pair is nearly zero.
// Pairs (i, i + 1) and (i, i + 7) are distinct, so no midpoint repeats.
std::vector<Point> with_midpoints(std::vector<Point> pts) {
  const int n = static_cast<int>(pts.size());
  for (const int step : {1, 7})
    for (int i = 0; i < n; ++i) {
      const Point a = pts[i], b = pts[(i + step) % n];
      pts.push_back(unit(a.x + b.x, a.y + b.y, a.z + b.z));
    }
  return pts;
}

void print_set(const char *name, const std::vector<Point> &pts) {
  int n = static_cast<int>(pts.size());
  std::vector<double> x(n), y(n), z(n), dist(n);
  for (int k = 0; k < n; ++k) x[k] = pts[k].x, y[k] = pts[k].y, z[k] = pts[k].z;
  const int entries = 6 * n > 12 ? 6 * n : 12;
  std::vector<int> list(entries, 0), lptr(entries, 0), lend(n > 0 ? n : 1, 0), near(n), next(n);
  int lnew = 0, ier = 0;
  trmesh_(&n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &lnew,
          near.data(), next.data(), dist.data(), &ier);
  std::printf("%s n=%d ier=%d lnew=%d\n", name, n, ier, lnew);
  if (ier != 0) return;
  for (int p = 0; p < lnew - 1; ++p) std::printf("%d:%d ", list[p], lptr[p]);
  std::printf("\nlend");
  for (int k = 0; k < n; ++k) std::printf(" %d", lend[k]);
  std::printf("\n");

  // Queries at the nodes, near them and at random points.
  std::vector<Point> queries = random_points(40, 99, -1.0);
  for (int k = 0; k < n && k < 20; ++k) {
    queries.push_back(pts[k]);
    queries.push_back(unit(pts[k].x + 1e-13, pts[k].y, pts[k].z));
  }
  int ist = 1;
  for (const Point q : queries) {
    double p[3] = {q.x, q.y, q.z}, b1, b2, b3, al;
    int nst = ist, i1, i2, i3;
    trfind_(&nst, p, &n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &b1,
            &b2, &b3, &i1, &i2, &i3);
    const int found = nearnd_(p, &ist, &n, x.data(), y.data(), z.data(), list.data(), lptr.data(),
                              lend.data(), &al);
    std::printf("q %d %d %d %a %a %a %d %a\n", i1, i2, i3, b1, b2, b3, found, al);
    ist = found > 0 ? found : 1;
  }
}

}  // namespace

int main() {
  print_set("sphere", random_points(300, 1, -1.0));
  print_set("cap", random_points(150, 2, 0.4));
  print_set("midpoints", with_midpoints(random_points(60, 3, -1.0)));
  print_set("cap_midpoints", with_midpoints(random_points(40, 5, 0.2)));

  std::vector<Point> grid;
  for (int i = 1; i < 10; ++i)
    for (int j = 0; j < 18; ++j) grid.push_back(on_sphere(pi * (i / 10.0 - 0.5), 2 * pi * j / 18));
  print_set("grid", grid);

  std::vector<Point> equator = random_points(5, 7, -1.0);
  for (int j = 0; j < 40; ++j) equator.push_back(on_sphere(0.0, 2 * pi * j / 40));
  print_set("equator", equator);

  std::vector<Point> antipodes = random_points(30, 8, -1.0);
  for (int k = 0; k < 10; ++k)
    antipodes.push_back({-antipodes[k].x, -antipodes[k].y, -antipodes[k].z});
  print_set("antipodes", antipodes);

  std::vector<Point> close = random_points(30, 9, -1.0);
  for (int k = 0; k < 10; ++k)
    close.push_back({std::nextafter(close[k].x, 2.0), close[k].y, close[k].z});
  print_set("ulp_pairs", close);

  std::vector<Point> repeated = random_points(30, 10, 0.1);
  repeated.push_back(repeated[4]);
  print_set("duplicate", repeated);

  // Orientation tests on triples that lie on one great circle exactly or up
  // to rounding.
  const std::vector<Point> pts = random_points(30, 11, -1.0);
  for (int k = 0; k + 2 < 30; k += 3) {
    Point a = pts[k], b = pts[k + 1];
    const Point m = unit(a.x + b.x, a.y + b.y, a.z + b.z);
    const Point triples[][3] = {{a, b, a}, {a, b, b}, {a, a, a},
                                {a, b, m}, {b, a, m}, {a, b, {-a.x, -a.y, -a.z}}};
    for (const auto &t : triples) {
      Point u = t[0], v = t[1], w = t[2];
      std::printf("%d", left_(&u.x, &u.y, &u.z, &v.x, &v.y, &v.z, &w.x, &w.y, &w.z));
    }
  }
  std::printf("\n");
  return 0;
}
