// Typed views over the caller's triangulation arrays.
//
// The exported routines keep the package's conventions: 1-based node indices
// and 1-based pointers into LIST/LPTR. Everything inside goes through the two
// views below, whose accessors take those 1-based values, so that the offset
// lives in exactly one place.
#pragma once

#include <cmath>
#include <cstdlib>

namespace vexa::detail::sphere {

struct Vec3 {
  double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) {
  return std::sqrt(dot(a, a));
}
inline Vec3 load(const double *v) {
  return {v[0], v[1], v[2]};
}
inline void save(Vec3 a, double *v) {
  v[0] = a.x;
  v[1] = a.y;
  v[2] = a.z;
}

// Orientation of p with respect to the great circle from a to b: positive when
// p is strictly left of a->b (seen from outside the sphere), i.e. the triple
// product p . (a x b).
inline double side(Vec3 a, Vec3 b, Vec3 p) {
  return p.x * (a.y * b.z - b.y * a.z) - p.y * (a.x * b.z - b.x * a.z) +
         p.z * (a.x * b.y - b.x * a.y);
}

// Sign of side(a, b, p) in exact arithmetic, for any input (predicates.cpp).
int orientation_exact(Vec3 a, Vec3 b, Vec3 p);

// Sign of side(a, b, p): +1 left of a->b, 0 on the great circle, -1 right.
// Every decision about the topology goes through this test. The rounded
// determinant decides whenever it exceeds its error bound, a multiple of the
// sum of the magnitudes of its terms (the bound of the same determinant in
// Shewchuk's adaptive predicates, with the origin as fourth point); only
// nearly degenerate triples are evaluated exactly. So the answer is the sign
// of the rounded value wherever that sign is certain, and the exact sign
// where it is not: a node on an arc is on it in every build.
inline int orientation(Vec3 a, Vec3 b, Vec3 p) {
  constexpr double eps = 0x1p-53;
  constexpr double bound = (7.0 + 56.0 * eps) * eps;
  const double det = side(a, b, p);
  const double magnitude = std::abs(p.x) * (std::abs(a.y * b.z) + std::abs(b.y * a.z)) +
                           std::abs(p.y) * (std::abs(a.x * b.z) + std::abs(b.x * a.z)) +
                           std::abs(p.z) * (std::abs(a.x * b.y) + std::abs(b.x * a.y));
  if (det > bound * magnitude) return 1;
  if (-det > bound * magnitude) return -1;
  return orientation_exact(a, b, p);
}

// orientation(a, b, q) for a fixed arc and many q: the minors of a and b and
// their magnitudes are formed once. The products and their order are those of
// side() and orientation(), so every answer is the same.
struct GreatCircle {
  Vec3 a, b, minor, weight;
  GreatCircle(Vec3 from, Vec3 to)
      : a(from),
        b(to),
        minor{from.y * to.z - to.y * from.z, from.x * to.z - to.x * from.z,
              from.x * to.y - to.x * from.y},
        weight{std::abs(from.y * to.z) + std::abs(to.y * from.z),
               std::abs(from.x * to.z) + std::abs(to.x * from.z),
               std::abs(from.x * to.y) + std::abs(to.x * from.y)} {}
  int sign(Vec3 q) const {
    constexpr double eps = 0x1p-53;
    constexpr double bound = (7.0 + 56.0 * eps) * eps;
    const double det = q.x * minor.x - q.y * minor.y + q.z * minor.z;
    const double magnitude =
        std::abs(q.x) * weight.x + std::abs(q.y) * weight.y + std::abs(q.z) * weight.z;
    if (det > bound * magnitude) return 1;
    if (-det > bound * magnitude) return -1;
    return orientation_exact(a, b, q);
  }
};

// Closed left test: p left of or on the great circle a->b.
inline bool left_of(Vec3 a, Vec3 b, Vec3 p) {
  return orientation(a, b, p) >= 0;
}

// Delaunay test for the quadrilateral with diagonal io1-io2, in1 on its left
// and in2 on its right: true when in2 lies strictly outside (away from the
// origin) of the plane through io1, io2, in1, i.e. inside that triangle's
// circumcircle, so the diagonal in1-in2 is the Delaunay one.
inline bool swap_wanted(Vec3 in1, Vec3 in2, Vec3 io1, Vec3 io2) {
  const Vec3 a = in1 - io2, b = in2 - io2, c = io1 - io2;
  return c.x * (b.y * a.z - b.z * a.y) - c.y * (b.x * a.z - b.z * a.x) +
             c.z * (b.x * a.y - b.y * a.x) >
         0.0;
}

// swap_wanted, and whether its answer is certain: the rounded determinant
// exceeds its error bound (Shewchuk's bound for this determinant of rounded
// differences), so the exact one is positive too. An exactly positive
// circumcircle test on an arc of a valid triangulation implies a convex
// quadrilateral; only an uncertain one needs swappable() below.
struct SwapTest {
  bool wanted, certain;
};
inline SwapTest swap_test(Vec3 in1, Vec3 in2, Vec3 io1, Vec3 io2) {
  constexpr double eps = 0x1p-53;
  constexpr double bound = (7.0 + 56.0 * eps) * eps;
  const Vec3 a = in1 - io2, b = in2 - io2, c = io1 - io2;
  const double det =
      c.x * (b.y * a.z - b.z * a.y) - c.y * (b.x * a.z - b.z * a.x) + c.z * (b.x * a.y - b.y * a.x);
  if (!(det > 0.0)) return {false, true};
  const double magnitude = std::abs(c.x) * (std::abs(b.y * a.z) + std::abs(b.z * a.y)) +
                           std::abs(c.y) * (std::abs(b.x * a.z) + std::abs(b.z * a.x)) +
                           std::abs(c.z) * (std::abs(b.x * a.y) + std::abs(b.y * a.x));
  return {true, det > bound * magnitude};
}

// The quadrilateral with diagonal io1-io2 and the other corners in1 and in2
// (one on each side of it) is strictly convex: the diagonal in1-in2
// separates io1 and io2. Only then does swapping the diagonal keep every
// triangle counterclockwise. In exact arithmetic the circumcircle test never
// asks for another swap; rounded, for nodes an ulp apart, it can.
inline bool swappable(Vec3 in1, Vec3 in2, Vec3 io1, Vec3 io2) {
  return orientation(in1, in2, io1) * orientation(in1, in2, io2) < 0;
}

// Node coordinates, indexed 1..N.
struct Nodes {
  const double *x, *y, *z;
  Vec3 operator[](int k) const { return {x[k - 1], y[k - 1], z[k - 1]}; }
};

// The adjacency lists. Pointers p are 1-based entries of LIST/LPTR, nodes k
// are 1-based indices into LEND.
struct Mesh {
  int *list, *lptr, *lend, *lnew;

  int &entry(int p) const { return list[p - 1]; }  // signed: last of a boundary node < 0
  int node(int p) const { return std::abs(list[p - 1]); }
  int &link(int p) const { return lptr[p - 1]; }
  int &last(int k) const { return lend[k - 1]; }
  int first(int k) const { return link(last(k)); }
  bool on_boundary(int k) const { return entry(last(k)) < 0; }
  int &free_entry() const { return *lnew; }

  // Calls f(p) for every entry of k's list, first to last.
  template <typename F>
  void for_each(int k, F &&f) const {
    const int end = last(k);
    int p = end;
    do {
      p = link(p);
      f(p);
    } while (p != end);
  }

  // Pointer to neighbour nb in the list whose last entry is lpl, or lpl when
  // nb is not in it (the sign of the entries is ignored).
  int find(int lpl, int nb) const {
    int p = link(lpl);
    for (;;) {
      if (node(p) == nb) return p;
      if (p == lpl) return lpl;
      p = link(p);
    }
  }

  // Pointer to neighbour nb of node k, or 0 when the two are not adjacent.
  int find_neighbour(int k, int nb) const {
    const int p = find(last(k), nb);
    return node(p) == nb ? p : 0;
  }

  int count(int lpl) const {
    int n = 1;
    for (int p = link(lpl); p != lpl; p = link(p)) ++n;
    return n;
  }

  // Appends a new entry holding k and links it after entry lp.
  int insert_after(int lp, int k) const {
    const int p = (*lnew)++;
    entry(p) = k;
    link(p) = link(lp);
    link(lp) = p;
    return p;
  }

  bool covers_sphere(int n) const {
    for (int k = 1; k <= n; ++k)
      if (on_boundary(k)) return false;
    return true;
  }
};

// Shared routines of the package (one file each, see the .cpp files).

// Replaces arc io1-io2 by in1-in2 (in1 left of io1->io2, in2 right of it);
// returns the pointer to in1 in in2's list, or 0 when in1 and in2 are already
// adjacent and nothing was changed.
int swap_arc(const Mesh &mesh, int in1, int in2, int io1, int io2);

// Result of point location: a triangle (i1, i2, i3) counterclockwise with
// unnormalised barycentric coordinates, or the visible boundary i1..i2 with
// i3 = 0, or all zero when p and the nodes lie on one great circle or there
// is no triangulation (n < 3, or LEND(1) = 0 as a failed trmesh_ leaves it).
struct Location {
  double b1 = 0.0, b2 = 0.0, b3 = 0.0;
  int i1 = 0, i2 = 0, i3 = 0;
};
Location locate(int nst, Vec3 p, int n, const Nodes &nodes, const Mesh &mesh);

// Inserts node k into the triangulation of nodes 1..k-1; returns IER.
int add_node(int nst, int k, const Nodes &nodes, const Mesh &mesh);

// Swap passes over the arcs held in iwk (pairs); returns IER, nit is in/out.
int optimise(const Nodes &nodes, const Mesh &mesh, int na, int &nit, int *iwk);

// Removes nb from n0's list and compacts the arrays; returns the freed
// pointer, -1 for invalid indices, -2 when nb is not a neighbour of n0.
int delete_neighbour(const Mesh &mesh, int n0, int nb, int n);

// Machine precision: the smallest power of two with 1 + eps > 1 in double.
double machine_epsilon();

}  // namespace vexa::detail::sphere
