// Spherical Delaunay triangulation: construction, structural invariants,
// queries against brute force, Voronoi regions, deletion and forced arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

double dot(Point a, Point b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point cross(Point a, Point b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point minus(Point a, Point b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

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
  // Triangles (a, b, c) counterclockwise, each once with a its smallest vertex,
  // in list order.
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
  std::vector<std::array<int, 3>> sorted_triangles() const {
    auto t = triangles();
    std::sort(t.begin(), t.end());
    return t;
  }
  int boundary_count() const {
    int nb = 0;
    for (int k = 1; k <= n; ++k) nb += boundary(k);
    return nb;
  }
};

double orientation(Point a, Point b, Point c) {
  return dot(a, cross(b, c));
}

// Strictly counterclockwise: by the rounded triple product where it is clear,
// otherwise (the thin triangles of nodes an ulp apart) by the exact test,
// asked both ways round; the exact test is checked against integer
// arithmetic below.
bool counterclockwise(Point k, Point a, Point b) {
  const double det = orientation(k, a, b);
  if (std::abs(det) > 1e-12) return det > 0.0;
  return left_(&a.x, &a.y, &a.z, &b.x, &b.y, &b.z, &k.x, &k.y, &k.z) == 1 &&
         left_(&b.x, &b.y, &b.z, &a.x, &a.y, &a.z, &k.x, &k.y, &k.z) == 0;
}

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
      EXPECT_TRUE(counterclockwise(m.node(k), m.node(a), m.node(b)))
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
  for (const Case c : {Case{5, -1.0, 1}, Case{50, -1.0, 2}, Case{400, -1.0, 3}, Case{30, 0.2, 4},
                       Case{400, 0.0, 5}, Case{300, 0.9, 6}}) {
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

// Grids full of cocircular quadruples: ties in every swap test and walks
// along grid lines through nodes.
TEST(Triangulation, DegenerateGridsAreValid) {
  std::vector<Point> octahedron = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},
                                   {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  std::vector<Point> grid;
  for (int i = 1; i < 12; ++i)
    for (int j = 0; j < 24; ++j) {
      const double lat = pi * (i / 12.0 - 0.5), lon = 2 * pi * j / 24.0;
      grid.push_back({std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)});
    }
  grid.push_back({0, 0, 1});
  grid.push_back({0, 0, -1});
  std::vector<Point> half_grid;  // the northern half only: a boundary on a latitude circle
  for (const Point &p : grid)
    if (p.z > 0.1) half_grid.push_back(p);
  for (const auto &pts : {octahedron, grid, half_grid}) {
    Mesh m(pts);
    ASSERT_EQ(m.ier, 0);
    expect_valid(m);
    expect_delaunay(m);
  }
}

TEST(Triangulation, ConstructionErrors) {
  {  // fewer than three nodes
    Mesh m({{1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(m.ier, -1);
  }
  {  // the first three nodes on the equator
    Mesh m({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}});
    EXPECT_EQ(m.ier, -2);
  }
  {  // node 6 repeats node 2: the earlier index is reported
    auto pts = random_points(8, 11);
    pts[5] = pts[1];
    Mesh m(pts);
    EXPECT_EQ(m.ier, 2);
  }
  {  // addnod_ needs three nodes already in place
    Mesh m(random_points(4, 12));
    int nst = 1, k = 3, ier = 0;
    addnod_(&nst, &k, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(),
            m.lend.data(), &m.lnew, &ier);
    EXPECT_EQ(ier, -1);
  }
}

// The nearest node by brute force against nearnd_, at random points, at the
// nodes themselves and next to them.
void expect_nearest_matches_scan(const Mesh &m, unsigned seed) {
  auto queries = random_points(150, seed);
  for (int k = 1; k <= m.n; ++k) {
    const Point q = m.node(k);
    queries.push_back(q);
    const double r = std::sqrt((q.x + 1e-9) * (q.x + 1e-9) + q.y * q.y + q.z * q.z);
    queries.push_back({(q.x + 1e-9) / r, q.y / r, q.z / r});
  }
  int ist = 0;
  for (const Point q : queries) {
    double p[3] = {q.x, q.y, q.z}, al = -1;
    int n = m.n;
    const int found =
        nearnd_(p, &ist, &n, const_cast<double *>(m.x.data()), const_cast<double *>(m.y.data()),
                const_cast<double *>(m.z.data()), const_cast<int *>(m.list.data()),
                const_cast<int *>(m.lptr.data()), const_cast<int *>(m.lend.data()), &al);
    double best = -2;
    for (int k = 1; k <= m.n; ++k) best = std::max(best, dot(q, m.node(k)));
    ASSERT_GE(found, 1) << "query " << q.x << " " << q.y << " " << q.z;
    EXPECT_EQ(dot(q, m.node(found)), best) << "query " << q.x << " " << q.y << " " << q.z;
    EXPECT_NEAR(al, std::acos(std::min(1.0, best)), 1e-7);
    ist = found;
  }
}

Point negated(Point p) {
  return {-p.x, -p.y, -p.z};
}
Point on_sphere(double lat, double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
Point next_up(Point p) {
  return {std::nextafter(p.x, 2.0), p.y, p.z};
}

// After a failed construction (N < 3, or collinear first nodes) the queries
// find nothing and read only arrays of the documented sizes: LIST and LPTR of
// max(6N - 12, 0) entries, LEND of N.
void expect_nothing_found(const std::vector<Point> &pts, int expected_ier) {
  int n = static_cast<int>(pts.size());
  std::vector<double> x(n), y(n), z(n), dist(n);
  for (int k = 0; k < n; ++k) x[k] = pts[k].x, y[k] = pts[k].y, z[k] = pts[k].z;
  const std::size_t entries = std::max(6 * n - 12, 0);
  std::vector<int> list(entries, 7), lptr(entries, 7), lend(n, 7), near(n), next(n), nodes(n, -5);
  int lnew = -9, ier = 0;
  trmesh_(&n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &lnew,
          near.data(), next.data(), dist.data(), &ier);
  ASSERT_EQ(ier, expected_ier);
  for (int k = 0; k < n; ++k) EXPECT_EQ(lend[k], 0) << "node " << k + 1;

  double p[3] = {0, 0.6, 0.8}, b1 = 9, b2 = 9, b3 = 9, al = -1;
  int nst = 0, i1 = 9, i2 = 9, i3 = 9;
  trfind_(&nst, p, &n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &b1,
          &b2, &b3, &i1, &i2, &i3);
  EXPECT_EQ((std::array<int, 3>{i1, i2, i3}), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ((std::array<double, 3>{b1, b2, b3}), (std::array<double, 3>{0, 0, 0}));
  int ist = 1;
  EXPECT_EQ(nearnd_(p, &ist, &n, x.data(), y.data(), z.data(), list.data(), lptr.data(),
                    lend.data(), &al),
            0);
  int nb = -1, na = -1, nt = -1;
  bnodes_(&n, list.data(), lptr.data(), lend.data(), nodes.data(), &nb, &na, &nt);
  EXPECT_EQ((std::array<int, 3>{nb, na, nt}), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(nodes, std::vector<int>(n, -5));
  if (n >= 1) {
    std::vector<int> npts = {1, 0};
    int l = 2;
    double df = 9;
    getnp_(x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &l, npts.data(),
           &df, &ier);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(npts[1], 0);
  }
}

// Degenerate node sets, each with the code trmesh_ documents for it; the
// accepted ones must be valid triangulations whose nearest-node queries agree
// with brute force.
TEST(Triangulation, DegenerateSetsGiveTheDocumentedCodes) {
  const auto sphere = random_points(12, 40);
  const auto equator_three = std::vector<Point>{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  auto replaced = [](std::vector<Point> pts, int k, Point p) {
    pts[k - 1] = p;
    return pts;
  };
  auto appended = [](std::vector<Point> pts, const std::vector<Point> &more) {
    pts.insert(pts.end(), more.begin(), more.end());
    return pts;
  };
  std::vector<Point> great_circle = {{0, 0, 1}};  // one node off the equator
  for (int j = 0; j < 24; ++j) great_circle.push_back(on_sphere(0.0, 2 * pi * j / 24));
  std::vector<Point> all_on_circle(great_circle.begin() + 1, great_circle.end());
  // Three nodes on the equator, two of them an ulp apart, and one off it.
  std::vector<Point> ulp_equator = {on_sphere(0.7, 1.0), on_sphere(0.0, 2.0), on_sphere(0.0, -1.3),
                                    next_up(on_sphere(0.0, 2.0))};
  std::vector<Point> ulp_pairs = random_points(30, 41);
  for (int k = 0; k < 10; ++k) ulp_pairs.push_back(next_up(ulp_pairs[k]));
  std::vector<Point> close_pairs = random_points(30, 42, 0.3);  // 1e-10 apart, on a cap
  for (int k = 0; k < 10; ++k) {
    const Point q = close_pairs[k];
    const double r = std::sqrt(q.x * q.x + (q.y + 1e-10) * (q.y + 1e-10) + q.z * q.z);
    close_pairs.push_back({q.x / r, (q.y + 1e-10) / r, q.z / r});
  }
  std::vector<Point> antipodes = random_points(20, 43);
  for (int k = 0; k < 8; ++k) antipodes.push_back(negated(antipodes[k]));

  // rounded_delaunay: every interior arc passes the rounded circumcircle test
  // (swptst_). For nodes an ulp apart that test is decided by rounding, and
  // only validity and the nearest nodes are checked.
  struct Case {
    const char *name;
    std::vector<Point> pts;
    int ier;
    bool rounded_delaunay = true;
  };
  const std::vector<Case> cases = {
      {"N = 0", {}, -1},
      {"N = 1", {{1, 0, 0}}, -1},
      {"N = 2", {{1, 0, 0}, {0, 1, 0}}, -1},
      {"N = 3 collinear", equator_three, -2},
      {"N = 3", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"node 2 = node 1", replaced(sphere, 2, sphere[0]), -2},
      {"node 3 = node 1", replaced(sphere, 3, sphere[0]), -2},
      {"node 3 = node 2", replaced(sphere, 3, sphere[1]), -2},
      {"node 3 = -node 1", replaced(sphere, 3, negated(sphere[0])), -2},
      {"node 3 = -node 1, N = 3",
       replaced({sphere[0], sphere[1], sphere[2]}, 3, negated(sphere[0])), -2},
      {"node 4 = -node 1", replaced(sphere, 4, negated(sphere[0])), 0},
      {"all on a great circle", all_on_circle, -2},
      {"all but node 1 on a great circle", great_circle, 0},
      {"great circle closed by a pole", appended(great_circle, {{0, 0, -1}}), 0},
      {"three on the equator, two an ulp apart", ulp_equator, 0, false},
      {"ulp-close pairs", ulp_pairs, 0, false},
      {"pairs 1e-10 apart on a cap", close_pairs, 0},
      {"antipodal pairs", antipodes, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ier < 0) {
      expect_nothing_found(c.pts, c.ier);
      continue;
    }
    Mesh m(c.pts);
    ASSERT_EQ(m.ier, c.ier);
    expect_valid(m);
    if (c.rounded_delaunay) expect_locally_delaunay(m);
    expect_nearest_matches_scan(m, 44);
    // Forcing an arc across the mesh keeps it valid; 3 is the documented
    // answer when the arc runs through a node.
    if (m.n >= 4) {
      int in1 = 1, in2 = m.n, lwk = 3 * m.n, ier = -1;
      std::vector<int> iwk(2 * lwk);
      edge_(&in1, &in2, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
            m.lptr.data(), m.lend.data(), &ier);
      EXPECT_TRUE(ier == 0 || ier == 3 || ier == 5) << "edge_ IER " << ier;
      if (ier == 0) {
        EXPECT_TRUE(m.adjacent(in1, in2));
      }
      expect_valid(m);
    }
  }
}

// Four nodes, three of them on the equator and two of those an ulp apart:
// the rounded circumcircle tests are meaningless there, and points outside
// the small triangulated region have a nearest node that is not adjacent to
// the visible boundary. 2000 such sets, 50 random queries each.
TEST(Triangulation, NearestNodeOfUlpCloseEquatorNodes) {
  std::mt19937 gen(50);
  std::uniform_real_distribution<double> angle(-3.1, 3.1);
  int wrong = 0;
  for (int t = 0; t < 2000; ++t) {
    const Point twin = on_sphere(0.0, angle(gen));
    Mesh m({on_sphere(0.3 + std::abs(angle(gen)) / 4, angle(gen)), twin, on_sphere(0.0, angle(gen)),
            next_up(twin)});
    ASSERT_EQ(m.ier, 0);
    for (int i = 0; i < 50; ++i) {
      const Point q = on_sphere(angle(gen) / 2, angle(gen));
      double p[3] = {q.x, q.y, q.z}, al;
      int ist = 1;
      const int found = nearnd_(p, &ist, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(),
                                m.lptr.data(), m.lend.data(), &al);
      double best = -2;
      for (int k = 1; k <= 4; ++k) best = std::max(best, dot(q, m.node(k)));
      wrong += found < 1 || dot(q, m.node(found)) != best;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A copy of an earlier node, wherever the two lie (interior, on the current
// boundary, the first three), is reported as IER = index of the earlier one,
// and the nodes before the copy stay a valid triangulation.
TEST(Triangulation, DuplicatesAreFoundAtEveryPosition) {
  for (const double cap : {-1.0, 0.5}) {
    const auto pts = random_points(12, 45, cap);
    int on_boundary = 0;
    for (int j = 4; j <= 12; ++j)
      for (int i = 1; i < j; ++i) {
        SCOPED_TRACE(testing::Message() << "cap " << cap << ": node " << j << " = node " << i);
        auto copy = pts;
        copy[j - 1] = copy[i - 1];
        Mesh m(copy);
        ASSERT_EQ(m.ier, i);
        m.n = j - 1;  // the triangulation of the nodes inserted so far
        expect_valid(m);
        on_boundary += m.boundary(i);
      }
    if (cap > -1.0) {
      EXPECT_GT(on_boundary, 20);
    }
  }
}

// left_ is closed and exact: a point on the great circle is on its left,
// whatever rounding the determinant meets.
TEST(Triangulation, OrientationOnTheArcIsLeft) {
  const auto pts = random_points(300, 46);
  for (std::size_t k = 0; k + 1 < pts.size(); k += 2) {
    Point a = pts[k], b = pts[k + 1];
    const Point triples[][3] = {{a, b, a},         {a, b, b},          {a, a, a},
                                {a, a, b},         {a, b, negated(a)}, {b, a, negated(b)},
                                {a, negated(a), b}};
    for (const auto &t : triples) {
      Point u = t[0], v = t[1], w = t[2];
      EXPECT_EQ(left_(&u.x, &u.y, &u.z, &v.x, &v.y, &v.z, &w.x, &w.y, &w.z), 1)
          << a.x << " " << a.y << " " << a.z << " / " << b.x << " " << b.y << " " << b.z;
    }
    // Off the circle the answer is the ordinary one.
    Point c = cross(a, b), d = negated(c);
    EXPECT_EQ(left_(&a.x, &a.y, &a.z, &b.x, &b.y, &b.z, &c.x, &c.y, &c.z), 1);
    EXPECT_EQ(left_(&a.x, &a.y, &a.z, &b.x, &b.y, &b.z, &d.x, &d.y, &d.z), 0);
  }
}

// left_ against the exact sign of the determinant in integer arithmetic, on
// triples of integer vectors (26-bit components, exact in double) that are
// coplanar with the origin up to a unit perturbation: the rounded
// determinant's error is far larger than its value, so every answer comes
// from the exact evaluation.
TEST(Triangulation, OrientationIsExactOnNearlyCoplanarTriples) {
  std::mt19937_64 gen(49);
  auto component = [&] { return static_cast<long long>(gen() % (1 << 26)) - (1 << 25); };
  int zeros = 0, negatives = 0;
  for (int t = 0; t < 3000; ++t) {
    const long long a[3] = {component(), component(), component()};
    const long long b[3] = {component(), component(), component()};
    long long c[3];
    for (int i = 0; i < 3; ++i) c[i] = (a[i] + b[i]) / 2 + static_cast<long long>(gen() % 3) - 1;
    __extension__ typedef __int128 wide;
    const wide det = wide(c[0]) * (wide(a[1]) * b[2] - wide(b[1]) * a[2]) -
                     wide(c[1]) * (wide(a[0]) * b[2] - wide(b[0]) * a[2]) +
                     wide(c[2]) * (wide(a[0]) * b[1] - wide(b[0]) * a[1]);
    double u[3], v[3], w[3];
    for (int i = 0; i < 3; ++i)
      u[i] = static_cast<double>(a[i]), v[i] = static_cast<double>(b[i]),
      w[i] = static_cast<double>(c[i]);
    EXPECT_EQ(left_(&u[0], &u[1], &u[2], &v[0], &v[1], &v[2], &w[0], &w[1], &w[2]),
              det >= 0 ? 1 : 0)
        << t;
    zeros += det == 0;
    negatives += det < 0;
  }
  EXPECT_GT(zeros, 0);
  EXPECT_GT(negatives, 100);
}

// edge_ on a mesh whose coordinates were changed after construction (nodes
// moved onto others, so the lists no longer match the geometry): every call
// ends with a documented code and keeps the lists consistent.
TEST(Triangulation, ForcedArcsOnInconsistentMeshesEnd) {
  Mesh m(random_points(120, 47));
  ASSERT_EQ(m.ier, 0);
  std::mt19937 gen(48);
  for (int k = 0; k < 30; ++k) {
    const int a = 1 + static_cast<int>(gen() % m.n), b = 1 + static_cast<int>(gen() % m.n);
    m.x[a - 1] = m.x[b - 1], m.y[a - 1] = m.y[b - 1], m.z[a - 1] = m.z[b - 1];
  }
  std::vector<int> iwk(2 * 6 * m.n);
  int codes[6] = {0};
  for (int t = 0; t < 200; ++t) {
    int in1 = 1 + static_cast<int>(gen() % m.n), in2 = 1 + static_cast<int>(gen() % m.n);
    int lwk = t % 2 == 0 ? 3 * m.n : 2, ier = -1;
    edge_(&in1, &in2, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
          m.lptr.data(), m.lend.data(), &ier);
    ASSERT_TRUE(ier >= 0 && ier <= 5) << ier;
    ++codes[ier];
    if (ier == 2) {
      EXPECT_LE(lwk, 3 * m.n - 6);  // at most every arc crosses
    }
    if (ier == 0 && in1 != in2) {
      EXPECT_TRUE(m.adjacent(in1, in2));
    }
  }
  EXPECT_GT(codes[0], 0);
  // The lists are still closed and mutual, whatever the geometry says.
  for (int k = 1; k <= m.n; ++k)
    for (const int v : m.neighbours(k)) EXPECT_TRUE(m.adjacent(v, k)) << k << "-" << v;
}

TEST(Triangulation, OptimiseArgumentsAndConvergence) {
  Mesh m(random_points(60, 13));
  ASSERT_EQ(m.ier, 0);
  auto optim = [&](int na, int nit, std::vector<int> arcs, int &ier) {
    optim_(m.x.data(), m.y.data(), m.z.data(), &na, m.list.data(), m.lptr.data(), m.lend.data(),
           &nit, arcs.data(), &ier);
    return nit;
  };
  int ier = -9;
  EXPECT_EQ(optim(-1, 5, {0, 0}, ier), 0);
  EXPECT_EQ(ier, 2);
  EXPECT_EQ(optim(1, 0, {0, 0}, ier), 0);
  EXPECT_EQ(ier, 2);
  EXPECT_EQ(optim(0, 5, {0, 0}, ier), 0);
  EXPECT_EQ(ier, 0);
  // Nodes 1 and one of its non-neighbours.
  int stranger = 2;
  while (m.adjacent(1, stranger)) ++stranger;
  optim(1, 5, {1, stranger}, ier);
  EXPECT_EQ(ier, 3);

  // Undo the Delaunay property with swaps, then let optim_ restore it.
  std::vector<int> arcs;
  for (int io1 = 1; io1 <= m.n && arcs.size() < 20; io1 += 3) {
    const auto nb = m.neighbours(io1);
    int in1 = nb[1], in2 = nb.back(), io2 = nb[0], lp21 = 0;
    // io2 = first neighbour: in1 follows it, the last neighbour precedes it.
    // Only a convex quadrilateral may change its diagonal.
    if (m.adjacent(in1, in2) || orientation(m.node(io1), m.node(in1), m.node(in2)) >= 0 ||
        orientation(m.node(io2), m.node(in1), m.node(in2)) <= 0)
      continue;
    swap_(&in1, &in2, &io1, &io2, m.list.data(), m.lptr.data(), m.lend.data(), &lp21);
    ASSERT_NE(lp21, 0);
    arcs.push_back(in1);
    arcs.push_back(in2);
  }
  expect_valid(m);
  const int nit = optim(static_cast<int>(arcs.size() / 2), 100, arcs, ier);
  EXPECT_EQ(ier, 0);
  EXPECT_GE(nit, 2);
  expect_valid(m);
  expect_delaunay(m);
}

TEST(Triangulation, SmallPrimitives) {
  int n = 10, ix = 1, iy = 2, iz = 3;
  const double u = 171.0 / 30269 + 344.0 / 30307 + 510.0 / 30323;
  EXPECT_EQ(jrand_(&n, &ix, &iy, &iz), static_cast<int>(std::floor((u - std::floor(u)) * 10)) + 1);
  EXPECT_EQ(ix, 171);
  EXPECT_EQ(iy, 344);
  EXPECT_EQ(iz, 510);

  double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1}, d[3] = {0, 0, -1};
  EXPECT_EQ(left_(&a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &c[0], &c[1], &c[2]), 1);
  EXPECT_EQ(left_(&a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &d[0], &d[1], &d[2]), 0);
  double e[3] = {-1, 0, 0};  // on the great circle through a and b
  EXPECT_EQ(left_(&a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &e[0], &e[1], &e[2]), 1);

  double lat[2] = {0.3, -1.2}, lon[2] = {2.5, -0.7}, x[2], y[2], z[2];
  int two = 2;
  trans_(&two, lat, lon, x, y, z);
  for (int i = 0; i < 2; ++i) {
    double plat, plon, pnrm;
    scoord_(&x[i], &y[i], &z[i], &plat, &plon, &pnrm);
    EXPECT_NEAR(plat, lat[i], 1e-15);
    EXPECT_NEAR(plon, lon[i], 1e-15);
    EXPECT_NEAR(pnrm, 1.0, 1e-15);
  }
  double zero = 0.0, plat = 9, plon = 9, pnrm = 9;
  scoord_(&zero, &zero, &zero, &plat, &plon, &pnrm);
  EXPECT_EQ(plat, 0.0);
  EXPECT_EQ(plon, 0.0);
  EXPECT_EQ(pnrm, 0.0);
}

TEST(Triangulation, ListPrimitives) {
  Mesh m(random_points(20, 14));
  ASSERT_EQ(m.ier, 0);
  for (int k = 1; k <= m.n; ++k) {
    int lpl = m.last(k);
    const auto nb = m.neighbours(k);
    EXPECT_EQ(nbcnt_(&lpl, m.lptr.data()), static_cast<int>(nb.size()));
    for (int v : nb) {
      const int lp = lstptr_(&lpl, &v, m.list.data(), m.lptr.data());
      EXPECT_EQ(std::abs(m.entry(lp)), v);
    }
    int stranger = k;  // itself is never a neighbour: the result is lpl
    EXPECT_EQ(lstptr_(&lpl, &stranger, m.list.data(), m.lptr.data()), lpl);
  }
  // insert_ links the new entry after the given one.
  m.list.push_back(0), m.lptr.push_back(0);  // the sphere is covered: every entry is in use
  int k = 99, lp = 3, lnew = m.lnew;
  const int after = m.link(3);
  insert_(&k, &lp, m.list.data(), m.lptr.data(), &lnew);
  EXPECT_EQ(lnew, m.lnew + 1);
  EXPECT_EQ(m.link(3), m.lnew);
  EXPECT_EQ(m.entry(m.lnew), 99);
  EXPECT_EQ(m.link(m.lnew), after);
}

// trfind_ puts p in a counterclockwise triangle with nonnegative coordinates,
// or, outside the region, reports a boundary run that sees p and ends where
// the boundary turns away from it.
TEST(Triangulation, LocationInsideAndOutside) {
  for (const double cap : {-1.0, 0.3}) {
    Mesh m(random_points(200, 15, cap));
    ASSERT_EQ(m.ier, 0);
    int outside = 0;
    for (const Point q : random_points(300, 16)) {
      double p[3] = {q.x, q.y, q.z}, b1, b2, b3;
      int nst = 0, i1, i2, i3;
      trfind_(&nst, p, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(),
              m.lend.data(), &b1, &b2, &b3, &i1, &i2, &i3);
      if (i3 != 0) {
        EXPECT_TRUE(m.adjacent(i1, i2) && m.adjacent(i2, i3) && m.adjacent(i3, i1));
        EXPECT_GT(orientation(m.node(i1), m.node(i2), m.node(i3)), 0.0);
        EXPECT_GE(std::min({b1, b2, b3}), 0.0);
        EXPECT_NEAR(b1, orientation(q, m.node(i2), m.node(i3)), 1e-15);
        continue;
      }
      ++outside;
      ASSERT_GT(cap, -1.0);
      ASSERT_TRUE(m.boundary(i1) && m.boundary(i2));
      auto sees = [&](int a, int b) { return orientation(q, m.node(a), m.node(b)) > 0; };
      if (i1 == i2) {  // the whole boundary is visible
        for (int k = 1; k <= m.n; ++k)
          EXPECT_TRUE(!m.boundary(k) || sees(k, std::abs(m.entry(m.last(k)))));
        continue;
      }
      const int after_i2 = std::abs(m.entry(m.last(i2)));
      int before_i1 = 0;
      for (int k = 1; k <= m.n; ++k)
        if (m.boundary(k) && std::abs(m.entry(m.last(k))) == i1) before_i1 = k;
      EXPECT_FALSE(sees(i2, after_i2));
      EXPECT_FALSE(sees(before_i1, i1));
      for (int b = i1; b != i2; b = std::abs(m.entry(m.last(b))))
        EXPECT_TRUE(sees(b, std::abs(m.entry(m.last(b)))));
    }
    if (cap > -1.0) {
      EXPECT_GT(outside, 100);
    }
  }
}

TEST(Triangulation, NearestNodeMatchesLinearScan) {
  for (const double cap : {-1.0, 0.5}) {
    Mesh m(random_points(300, 17, cap));
    ASSERT_EQ(m.ier, 0);
    auto queries = random_points(400, 18);
    for (int k = 1; k <= 20; ++k) queries.push_back(m.node(k));
    int ist = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const Point q = queries[i];
      double p[3] = {q.x, q.y, q.z}, al = -1;
      const int found = nearnd_(p, &ist, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(),
                                m.lptr.data(), m.lend.data(), &al);
      int best = 1;
      for (int k = 2; k <= m.n; ++k)
        if (dot(q, m.node(k)) > dot(q, m.node(best))) best = k;
      ASSERT_GE(found, 1);
      EXPECT_EQ(dot(q, m.node(found)), dot(q, m.node(best)));
      if (i < 400) {
        EXPECT_NEAR(al, std::acos(std::min(1.0, dot(q, m.node(best)))), 1e-10);
      } else {  // at a node's own position: that node, at distance zero
        EXPECT_EQ(found, static_cast<int>(i) - 399);
        EXPECT_EQ(al, 0.0);
      }
      ist = found;
    }
  }
}

TEST(Triangulation, NextNearestNodesInOrder) {
  Mesh m(random_points(150, 19));
  ASSERT_EQ(m.ier, 0);
  const int origin = 5, count = 40;
  std::vector<int> order(m.n);
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return -dot(m.node(a), m.node(origin)) < -dot(m.node(b), m.node(origin));
  });
  std::vector<int> npts(count, 0);
  npts[0] = origin;
  const std::vector<int> lend_before = m.lend;
  for (int l = 2; l <= count; ++l) {
    double df = 0;
    int ier = -1;
    getnp_(m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(), m.lend.data(), &l,
           npts.data(), &df, &ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(npts[l - 1], order[l - 1]);
    EXPECT_EQ(df, -dot(m.node(npts[l - 1]), m.node(origin)));
  }
  EXPECT_EQ(m.lend, lend_before);  // the marks are removed again
  int one = 1, ier = 0;
  double df;
  getnp_(m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(), m.lend.data(), &one,
         npts.data(), &df, &ier);
  EXPECT_EQ(ier, 1);
}

TEST(Triangulation, AreasAndCircumcentres) {
  double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
  EXPECT_NEAR(areas_(a, b, c), pi / 2, 1e-15);
  EXPECT_NEAR(areas_(a, c, b), pi / 2, 1e-15);
  EXPECT_EQ(areas_(a, a, c), 0.0);
  double cc[3];
  int ier = -1;
  circum_(a, b, c, cc, &ier);
  EXPECT_EQ(ier, 0);
  const double s = 1 / std::sqrt(3.0);
  EXPECT_NEAR(cc[0], s, 1e-15);
  EXPECT_NEAR(cc[1], s, 1e-15);
  EXPECT_NEAR(cc[2], s, 1e-15);
  circum_(a, c, b, cc, &ier);  // clockwise: the opposite pole
  EXPECT_NEAR(cc[0], -s, 1e-15);
  double kept[3] = {7, 8, 9};
  circum_(a, a, a, kept, &ier);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(kept[0], 7);

  // The triangles of a triangulation of the sphere tile it.
  Mesh m(random_points(500, 20));
  ASSERT_EQ(m.ier, 0);
  int nrow = 6, nt = 0;
  std::vector<int> ltri(6 * (2 * m.n - 4));
  trlist_(&m.n, m.list.data(), m.lptr.data(), m.lend.data(), &nrow, &nt, ltri.data(), &ier);
  ASSERT_EQ(ier, 0);
  double total = 0;
  for (int t = 0; t < nt; ++t) {
    double v[3][3];
    for (int i = 0; i < 3; ++i) {
      const Point q = m.node(ltri[6 * t + i]);
      v[i][0] = q.x, v[i][1] = q.y, v[i][2] = q.z;
    }
    total += areas_(v[0], v[1], v[2]);
  }
  EXPECT_NEAR(total, 4 * pi, 1e-10);
}

TEST(Triangulation, BoundaryNodesAndTriangleList) {
  for (const double cap : {-1.0, 0.4}) {
    SCOPED_TRACE(cap);
    Mesh m(random_points(120, 21, cap));
    ASSERT_EQ(m.ier, 0);
    std::vector<int> nodes(m.n);
    int nb = -1, na = -1, nt = -1;
    bnodes_(&m.n, m.list.data(), m.lptr.data(), m.lend.data(), nodes.data(), &nb, &na, &nt);
    EXPECT_EQ(nb, m.boundary_count());
    EXPECT_EQ(nt, static_cast<int>(m.triangles().size()));
    EXPECT_EQ(2 * na, m.lnew - 1);
    if (nb > 0) {
      EXPECT_EQ(nodes[0], *std::min_element(nodes.begin(), nodes.begin() + nb));
      for (int i = 0; i < nb; ++i)  // each boundary node's last neighbour comes next
        EXPECT_EQ(std::abs(m.entry(m.last(nodes[i]))), nodes[(i + 1) % nb]);
    }

    for (int nrow : {6, 9}) {
      std::vector<int> ltri(nrow * nt, -1);
      int count = -1, ier = -1;
      trlist_(&m.n, m.list.data(), m.lptr.data(), m.lend.data(), &nrow, &count, ltri.data(), &ier);
      ASSERT_EQ(ier, 0);
      ASSERT_EQ(count, nt);
      auto at = [&](int t, int r) { return ltri[nrow * (t - 1) + r]; };
      const auto expected = m.triangles();
      std::set<int> arc_numbers;
      for (int t = 1; t <= nt; ++t) {
        EXPECT_EQ((std::array<int, 3>{at(t, 0), at(t, 1), at(t, 2)}), expected[t - 1]);
        for (int i = 0; i < 3; ++i) {
          // The arc opposite vertex i, and the triangle across it.
          const int a = at(t, (i + 1) % 3), b = at(t, (i + 2) % 3), u = at(t, 3 + i);
          if (u == 0) {
            EXPECT_TRUE(m.boundary(a) && m.boundary(b));
            continue;
          }
          int j = 0;
          while (j < 3 && at(u, 3 + j) != t) ++j;
          ASSERT_LT(j, 3) << "triangle " << u << " does not point back to " << t;
          EXPECT_EQ(at(u, (j + 1) % 3), b);
          EXPECT_EQ(at(u, (j + 2) % 3), a);
          EXPECT_TRUE(nrow == 6 || at(u, 6 + j) == at(t, 6 + i));
        }
        if (nrow == 9)
          for (int i = 0; i < 3; ++i) arc_numbers.insert(at(t, 6 + i));
      }
      if (nrow == 9) {
        EXPECT_EQ(static_cast<int>(arc_numbers.size()), na);
        EXPECT_EQ(*arc_numbers.begin(), 1);
        EXPECT_EQ(*arc_numbers.rbegin(), na);
        EXPECT_EQ(at(1, 6), 1);
      }
    }
    int bad = 7, count = 5, ier = 0;
    trlist_(&m.n, m.list.data(), m.lptr.data(), m.lend.data(), &bad, &count, nullptr, &ier);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(count, 0);
  }
}

// Voronoi regions: every vertex is a circumcentre, equidistant (RC) from the
// three nodes whose regions meet there and no nearer to any other node; the
// regions tile the sphere. With a boundary the outside triangles close the
// regions of the boundary nodes.
TEST(Triangulation, VoronoiRegionsTileTheSphere) {
  for (const double cap : {-1.0, 0.3, 0.95}) {
    SCOPED_TRACE(cap);
    Mesh m(random_points(150, 22, cap));
    ASSERT_EQ(m.ier, 0);
    const int nb_expected = m.boundary_count();
    const int nv = 2 * m.n - 4;
    std::vector<int> ltri(6 * std::max(nb_expected - 2, 1)), listc(6 * m.n - 12, 0);
    std::vector<double> xc(nv), yc(nv), zc(nv), rc(nv);
    int ncol = static_cast<int>(ltri.size() / 6), nb = -1, ier = -1;
    crlist_(&m.n, &ncol, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lend.data(),
            m.lptr.data(), &m.lnew, ltri.data(), listc.data(), &nb, xc.data(), yc.data(), zc.data(),
            rc.data(), &ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(nb, nb_expected);
    EXPECT_EQ(m.lnew - 1, 6 * m.n - 12);  // the lists now close around every node

    std::vector<int> meeting(nv + 1, 0);
    double total = 0;
    for (int k = 1; k <= m.n; ++k) {
      const Point node = m.node(k);
      std::vector<int> region;
      int p = m.last(k);
      do {
        p = m.link(p);
        region.push_back(listc[p - 1]);
      } while (p != m.last(k));
      for (std::size_t i = 0; i < region.size(); ++i) {
        const int v = region[i], w = region[(i + 1) % region.size()];
        ASSERT_TRUE(v >= 1 && v <= nv);
        ++meeting[v];
        const Point c{xc[v - 1], yc[v - 1], zc[v - 1]}, d{xc[w - 1], yc[w - 1], zc[w - 1]};
        EXPECT_NEAR(std::acos(std::min(1.0, dot(c, node))), rc[v - 1], 1e-7);
        double a[3] = {node.x, node.y, node.z}, b[3] = {c.x, c.y, c.z}, e[3] = {d.x, d.y, d.z};
        total += areas_(a, b, e);
      }
    }
    for (int v = 1; v <= nv; ++v) {
      EXPECT_EQ(meeting[v], 3) << "vertex " << v;
      const Point c{xc[v - 1], yc[v - 1], zc[v - 1]};
      double nearest = -1;
      for (int k = 1; k <= m.n; ++k) nearest = std::max(nearest, dot(c, m.node(k)));
      EXPECT_NEAR(std::acos(std::min(1.0, nearest)), rc[v - 1], 1e-7) << "vertex " << v;
    }
    EXPECT_NEAR(total, 4 * pi, 1e-9);
  }
}

TEST(Triangulation, VoronoiErrors) {
  Mesh m(random_points(40, 23, 0.2));
  ASSERT_EQ(m.ier, 0);
  const int nv = 2 * m.n - 4;
  std::vector<int> ltri(6 * m.n), listc(6 * m.n);
  std::vector<double> xc(nv), yc(nv), zc(nv), rc(nv);
  int ncol = m.boundary_count() - 3, nb = 0, ier = 0;
  crlist_(&m.n, &ncol, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lend.data(),
          m.lptr.data(), &m.lnew, ltri.data(), listc.data(), &nb, xc.data(), yc.data(), zc.data(),
          rc.data(), &ier);
  EXPECT_EQ(ier, 2);
  int two = 2;
  crlist_(&two, &ncol, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lend.data(),
          m.lptr.data(), &m.lnew, ltri.data(), listc.data(), &nb, xc.data(), yc.data(), zc.data(),
          rc.data(), &ier);
  EXPECT_EQ(ier, 1);
  expect_valid(m);  // an error leaves the triangulation alone
}

TEST(Triangulation, IntersectionAndInsidePolygon) {
  double p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, cn[3] = {1, -1, 0}, p[3];
  int ier = -1;
  intrsc_(p1, p2, cn, p, &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p[1], std::sqrt(0.5), 1e-15);
  double parallel[3] = {0, 0, 1};
  intrsc_(p1, p2, parallel, p, &ier);
  EXPECT_EQ(ier, 1);

  // A square around the north pole, counterclockwise seen from outside,
  // listed through an index array with a spare vertex.
  const double h = 0.5, r = std::sqrt(1 - h * h);
  std::vector<double> xv = {r, 0, -r, 0, 0}, yv = {0, r, 0, -r, 0}, zv = {h, h, h, h, -1};
  int lv = 5, nv = 4;
  std::vector<int> listv = {1, 2, 3, 4};
  struct Probe {
    Point q;
    int inside;
  };
  for (const Probe probe :
       {Probe{{0, 0, 1}, 1}, Probe{{0.3, 0.2, 0.93}, 1}, Probe{{0, 0, -1}, 0}, Probe{{1, 0, 0}, 0},
        Probe{{0.6, 0.6, 0.52}, 0}, Probe{{-0.5, 0.1, 0.86}, 1}}) {
    const double norm = std::sqrt(dot(probe.q, probe.q));
    double q[3] = {probe.q.x / norm, probe.q.y / norm, probe.q.z / norm};
    EXPECT_EQ(inside_(q, &lv, xv.data(), yv.data(), zv.data(), &nv, listv.data(), &ier),
              probe.inside)
        << probe.q.x << " " << probe.q.y << " " << probe.q.z;
    EXPECT_EQ(ier, 0);
  }
  double q[3] = {0, 0, 1};
  int two = 2;
  inside_(q, &lv, xv.data(), yv.data(), zv.data(), &two, listv.data(), &ier);
  EXPECT_EQ(ier, 1);
  listv[2] = 6;
  inside_(q, &lv, xv.data(), yv.data(), zv.data(), &nv, listv.data(), &ier);
  EXPECT_EQ(ier, 2);
}

TEST(Triangulation, DeleteNeighbourAndBoundaryArc) {
  Mesh m(random_points(60, 24, 0.2));
  ASSERT_EQ(m.ier, 0);
  int lph = 0, zero = 0, one = 1;
  delnb_(&zero, &one, &m.n, m.list.data(), m.lptr.data(), m.lend.data(), &m.lnew, &lph);
  EXPECT_EQ(lph, -1);
  int stranger = 2;
  while (m.adjacent(1, stranger)) ++stranger;
  delnb_(&one, &stranger, &m.n, m.list.data(), m.lptr.data(), m.lend.data(), &m.lnew, &lph);
  EXPECT_EQ(lph, -2);

  int ier = 0;
  delarc_(&m.n, &one, &one, m.list.data(), m.lptr.data(), m.lend.data(), &m.lnew, &ier);
  EXPECT_EQ(ier, 1);
  int interior = 1;
  while (m.boundary(interior)) ++interior;
  int nb1 = m.neighbours(interior)[0];
  delarc_(&m.n, &interior, &nb1, m.list.data(), m.lptr.data(), m.lend.data(), &m.lnew, &ier);
  EXPECT_EQ(ier, 2);

  // Peel boundary arcs off while the node behind them is interior.
  int removed = 0, refused = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int k = 1; k <= m.n; ++k) {
      if (!m.boundary(k)) continue;
      int io1 = k, io2 = std::abs(m.entry(m.last(k)));
      const auto nb = m.neighbours(k);
      const int opposite = nb[nb.size() - 2];
      const bool blocked = m.boundary(opposite) || nb.size() < 3;
      const int lnew = m.lnew;
      delarc_(&m.n, &io2, &io1, m.list.data(), m.lptr.data(), m.lend.data(), &m.lnew, &ier);
      if (blocked) {
        EXPECT_EQ(ier, 3);
        EXPECT_EQ(m.lnew, lnew);
        ++refused;
      } else {
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(m.lnew, lnew - 2);
        EXPECT_FALSE(m.adjacent(io1, io2));
        EXPECT_TRUE(m.boundary(opposite));
        ++removed;
      }
      expect_valid(m);
    }
  }
  EXPECT_GT(removed, 5);
  EXPECT_GT(refused, 0);
}

// Deletes nodes one by one; the result must stay a valid Delaunay
// triangulation of the remaining nodes, with node n moved into the hole.
TEST(Triangulation, DeleteNodesKeepsDelaunay) {
  for (const double cap : {-1.0, 0.2}) {
    SCOPED_TRACE(cap);
    Mesh m(random_points(80, 25, cap));
    ASSERT_EQ(m.ier, 0);
    std::vector<int> iwk(2 * m.n);
    int k = 0, lwk = 0, ier = -1;
    delnod_(&k, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(),
            m.lend.data(), &m.lnew, &lwk, iwk.data(), &ier);
    EXPECT_EQ(ier, 1);
    k = 1;
    while (m.neighbours(k).size() < 5) ++k;
    delnod_(&k, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(),
            m.lend.data(), &m.lnew, &lwk, iwk.data(), &ier);
    EXPECT_EQ(ier, 2);
    EXPECT_EQ(lwk, static_cast<int>(m.neighbours(k).size()) + m.boundary(k) - 3);

    std::mt19937 gen(26);
    int boundary_deleted = 0;
    while (m.n > 30) {
      k = 1 + static_cast<int>(gen() % m.n);
      const bool was_boundary = m.boundary(k);
      const Point last = m.node(m.n);
      const int n_before = m.n;
      lwk = m.n;
      delnod_(&k, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(),
              m.lend.data(), &m.lnew, &lwk, iwk.data(), &ier);
      if (ier == 3 || ier == 4) continue;  // a node that cannot go (documented refusals)
      ASSERT_EQ(ier, 0) << "deleting " << k;
      ASSERT_EQ(m.n, n_before - 1);
      if (k <= m.n) {
        EXPECT_EQ(m.node(k).x, last.x);
      }
      boundary_deleted += was_boundary;
      expect_valid(m);
      if (::testing::Test::HasFailure()) return;
      expect_locally_delaunay(m);
      expect_delaunay(m);
    }
    if (cap > -1.0) {
      EXPECT_GT(boundary_deleted, 0);
    } else {  // the Delaunay triangulation of generic points is unique
      std::vector<Point> rest;
      for (int j = 1; j <= m.n; ++j) rest.push_back(m.node(j));
      EXPECT_EQ(Mesh(rest).sorted_triangles(), m.sorted_triangles());
    }
  }
}

// The only node below a cap holds the triangulation around the sphere;
// without it the rest has a boundary, exactly that of the cap's own
// triangulation.
TEST(Triangulation, DeleteNodeThatClosesTheSphere) {
  auto pts = random_points(40, 28, 0.3);
  Mesh cap(pts);
  pts.push_back({0, 0, -1});
  Mesh m(pts);
  ASSERT_EQ(m.ier, 0);
  ASSERT_EQ(m.boundary_count(), 0);
  std::vector<int> iwk(2 * m.n);
  int k = m.n, lwk = m.n, ier = -1;
  delnod_(&k, &m.n, m.x.data(), m.y.data(), m.z.data(), m.list.data(), m.lptr.data(), m.lend.data(),
          &m.lnew, &lwk, iwk.data(), &ier);
  ASSERT_EQ(ier, 0);
  expect_valid(m);
  EXPECT_EQ(m.boundary_count(), cap.boundary_count());
  EXPECT_EQ(m.sorted_triangles(), cap.sorted_triangles());
}

TEST(Triangulation, ForcedArcs) {
  Mesh m(random_points(200, 27));
  ASSERT_EQ(m.ier, 0);
  std::vector<int> iwk(2 * 200);
  int lwk = 200, ier = -1;
  int in1 = 1, in2 = m.neighbours(1)[0];
  const std::vector<int> list_before = m.list;
  edge_(&in1, &in2, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
        m.lptr.data(), m.lend.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(m.list, list_before);
  edge_(&in1, &in1, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
        m.lptr.data(), m.lend.data(), &ier);
  EXPECT_EQ(ier, 1);

  // Two nodes some way apart: the arcs in between have to go.
  in2 = 2;
  for (int k = 2; k <= m.n; ++k)
    if (std::abs(dot(m.node(1), m.node(k)) - 0.3) < std::abs(dot(m.node(1), m.node(in2)) - 0.3))
      in2 = k;
  lwk = 1;
  edge_(&in1, &in2, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
        m.lptr.data(), m.lend.data(), &ier);
  EXPECT_EQ(ier, 2);
  const int crossings = lwk;
  EXPECT_GT(crossings, 3);
  EXPECT_EQ(m.list, list_before);
  edge_(&in1, &in2, m.x.data(), m.y.data(), m.z.data(), &lwk, iwk.data(), m.list.data(),
        m.lptr.data(), m.lend.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(lwk, crossings);
  EXPECT_TRUE(m.adjacent(in1, in2));
  expect_valid(m);
  // IWK returns the other new arcs, each Delaunay after the swap passes.
  for (int j = 0; j + 1 < lwk; ++j) {
    int io1 = iwk[2 * j], io2 = iwk[2 * j + 1];
    const auto nb = m.neighbours(io1);
    const auto at = std::find(nb.begin(), nb.end(), io2);
    ASSERT_NE(at, nb.end());
    const std::size_t i = at - nb.begin();
    int left = nb[(i + 1) % nb.size()], right = nb[(i + nb.size() - 1) % nb.size()];
    EXPECT_EQ(swptst_(&left, &right, &io1, &io2, m.x.data(), m.y.data(), m.z.data()), 0);
  }
}

}  // namespace
