// Spherical Delaunay triangulation: construction, structural invariants,
// queries against brute force, Voronoi regions, deletion and forced arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vexa.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Point {
  double x, y, z;
};

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point cross(Point a, Point b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Uniform random unit vectors; with cap_z > -1 only those with z > cap_z
// (a spherical cap, so the triangulation has a boundary).
std::vector<Point> random_points(int n, unsigned seed, double cap_z = -1.0) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  std::vector<Point> pts;
  while (static_cast<int>(pts.size()) < n) {
    Point p{normal(gen), normal(gen), normal(gen)};
    const double r = std::sqrt(dot(p, p));
    p = {p.x / r, p.y / r, p.z / r};
    if (p.z > cap_z) pts.push_back(p);
  }
  return pts;
}

// A triangulation with its arrays, sized as the package documents.
struct Mesh {
  int n = 0;
  std::vector<double> x, y, z;
  std::vector<int> list, lptr, lend;
  int lnew = 0;
  int ier = 0;

  explicit Mesh(const std::vector<Point> &pts) { build(pts); }
  void build(const std::vector<Point> &pts) {
    n = static_cast<int>(pts.size());
    x.resize(n), y.resize(n), z.resize(n);
    for (int k = 0; k < n; ++k) x[k] = pts[k].x, y[k] = pts[k].y, z[k] = pts[k].z;
    const std::size_t entries = std::max(6 * n - 12, 6);
    list.assign(entries, 0), lptr.assign(entries, 0), lend.assign(n, 0);
    std::vector<int> near(n), next(n);
    std::vector<double> dist(n);
    trmesh_(&n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &lnew,
            near.data(), next.data(), dist.data(), &ier);
  }
  Point node(int k) const { return {x[k - 1], y[k - 1], z[k - 1]}; }
  int entry(int p) const { return list[p - 1]; }
  int link(int p) const { return lptr[p - 1]; }
  int last(int k) const { return lend[k - 1]; }
  bool boundary(int k) const { return entry(last(k)) < 0; }
  // Neighbours of k, first to last, signs dropped.
  std::vector<int> neighbours(int k) const {
    std::vector<int> out;
    int p = last(k);
    do {
      p = link(p);
      out.push_back(std::abs(entry(p)));
    } while (p != last(k) && out.size() <= list.size());
    return out;
  }
  bool adjacent(int a, int b) const {
    const auto nb = neighbours(a);
    return std::find(nb.begin(), nb.end(), b) != nb.end();
  }
  // Triangles (a, b, c) counterclockwise, each once with a its smallest vertex.
  std::vector<std::array<int, 3>> triangles() const {
    std::vector<std::array<int, 3>> out;
    for (int k = 1; k <= n; ++k) {
      const auto nb = neighbours(k);
      const std::size_t pairs = boundary(k) ? nb.size() - 1 : nb.size();
      for (std::size_t i = 0; i < pairs; ++i) {
        const int a = nb[i], b = nb[(i + 1) % nb.size()];
        if (a > k && b > k) out.push_back({k, a, b});
      }
    }
    return out;
  }
  int boundary_count() const {
    int nb = 0;
    for (int k = 1; k <= n; ++k) nb += boundary(k);
    return nb;
  }
};

double orientation(Point a, Point b, Point c) { return dot(a, cross(b, c)); }

// Every list is a closed cycle of distinct valid neighbours, only a last entry
// may be negative, every arc is stored at both ends, consecutive neighbours
// make counterclockwise triangles seen from both other vertices, each entry
// below LNEW is used exactly once, and Euler's formula holds.
void expect_valid(const Mesh &m) {
  std::vector<int> uses(m.lnew, 0);
  int nb = 0;
  for (int k = 1; k <= m.n; ++k) {
    ASSERT_GE(m.last(k), 1);
    ASSERT_LT(m.last(k), m.lnew);
    int p = m.last(k), count = 0;
    std::set<int> seen;
    do {
      p = m.link(p);
      ASSERT_GE(p, 1) << "node " << k;
      ASSERT_LT(p, m.lnew) << "node " << k;
      ++uses[p];
      ++count;
      ASSERT_LE(count, m.n) << "list of node " << k << " does not close";
      const int v = std::abs(m.entry(p));
      ASSERT_TRUE(v >= 1 && v <= m.n && v != k) << "node " << k << " lists " << m.entry(p);
      EXPECT_TRUE(seen.insert(v).second) << "node " << k << " lists " << v << " twice";
      if (p != m.last(k)) {
        EXPECT_GT(m.entry(p), 0) << "negative entry before the end of " << k;
      }
      EXPECT_TRUE(m.adjacent(v, k)) << "arc " << k << "-" << v << " stored once";
    } while (p != m.last(k));
    nb += m.boundary(k);
    const auto nbrs = m.neighbours(k);
    const std::size_t pairs = m.boundary(k) ? nbrs.size() - 1 : nbrs.size();
    for (std::size_t i = 0; i < pairs; ++i) {
      const int a = nbrs[i], b = nbrs[(i + 1) % nbrs.size()];
      EXPECT_GT(orientation(m.node(k), m.node(a), m.node(b)), 0.0)
          << "triangle " << k << "," << a << "," << b << " not counterclockwise";
      // The same triangle seen from a: k follows b.
      const auto na = m.neighbours(a);
      const auto it = std::find(na.begin(), na.end(), b);
      ASSERT_NE(it, na.end()) << "triangle " << k << "," << a << "," << b << " not closed";
      const auto after = std::next(it) == na.end() ? na.begin() : std::next(it);
      EXPECT_EQ(*after, k) << "triangle " << k << "," << a << "," << b << " inconsistent";
    }
  }
  for (int p = 1; p < m.lnew; ++p) EXPECT_EQ(uses[p], 1) << "entry " << p;
  const int nt = static_cast<int>(m.triangles().size());
  EXPECT_EQ(nt, nb == 0 ? 2 * m.n - 4 : 2 * m.n - nb - 2);
  EXPECT_EQ(m.lnew - 1, 2 * (nb == 0 ? 3 * m.n - 6 : nt + m.n - 1));
}

// Empty circumcircles: no node lies strictly above the plane of a triangle
// (on the side away from the origin), up to rounding.
void expect_delaunay(const Mesh &m) {
  int violations = 0;
  for (const auto &t : m.triangles()) {
    const Point a = m.node(t[0]);
    const Point normal = cross(minus(m.node(t[1]), a), minus(m.node(t[2]), a));
    for (int j = 1; j <= m.n; ++j) {
      if (j == t[0] || j == t[1] || j == t[2]) continue;
      if (dot(minus(m.node(j), a), normal) > 1e-14) ++violations;
    }
  }
  EXPECT_EQ(violations, 0);
}

// The local form of the same property, through the package's own test: no
// interior arc asks to be swapped.
void expect_locally_delaunay(Mesh &m) {
  for (int io1 = 1; io1 <= m.n; ++io1) {
    const auto nb = m.neighbours(io1);
    for (std::size_t i = 0; i < nb.size(); ++i) {
      int io2 = nb[i];
      if (io2 < io1) continue;
      if (m.boundary(io1) && (i == 0 || i + 1 == nb.size())) continue;
      int in1 = nb[(i + 1) % nb.size()];
      int in2 = nb[(i + nb.size() - 1) % nb.size()];
      EXPECT_EQ(swptst_(&in1, &in2, &io1, &io2, m.x.data(), m.y.data(), m.z.data()), 0)
          << "arc " << io1 << "-" << io2;
    }
  }
}

TEST(Triangulation, OctantTriangleIsAllBoundary) {
  Mesh m({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  EXPECT_EQ(m.ier, 0);
  EXPECT_EQ(m.lnew, 7);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(m.boundary(k));
  expect_valid(m);
}

TEST(Triangulation, TetrahedronCoversTheSphere) {
  const double s = 1.0 / std::sqrt(3.0);
  Mesh m({{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}});
  EXPECT_EQ(m.ier, 0);
  EXPECT_EQ(m.lnew - 1, 12);
  for (int p = 1; p <= 12; ++p) EXPECT_GT(m.entry(p), 0);
  expect_valid(m);
}

TEST(Triangulation, RandomSetsAreValidAndDelaunay) {
  struct Case {
    int n;
    double cap_z;  // -1: whole sphere
    unsigned seed;
  };
  for (const Case c : {Case{5, -1.0, 1}, Case{50, -1.0, 2}, Case{400, -1.0, 3},
                       Case{30, 0.2, 4}, Case{400, 0.0, 5}, Case{300, 0.9, 6}}) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " cap=" << c.cap_z);
    Mesh m(random_points(c.n, c.seed, c.cap_z));
    ASSERT_EQ(m.ier, 0);
    expect_valid(m);
    expect_delaunay(m);
    expect_locally_delaunay(m);
    if (c.cap_z > -1.0) {
      EXPECT_GT(m.boundary_count(), 2);
    } else {
      EXPECT_EQ(m.boundary_count(), 0);
    }
  }
}

}  // namespace
