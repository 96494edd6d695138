// Point location: the triangle that contains a unit vector, or the boundary
// nodes visible from it when it lies outside the triangulated region.
//
// The walk follows the great circle from a start node n0 to p. At n0 it finds
// the wedge between two consecutive neighbours that contains the direction of
// p; from there it crosses, triangle by triangle, the arc that the great
// circle leaves through, until the triangle holds p or a boundary arc is
// crossed. Rounding can make such a walk inconsistent; it is then restarted
// from a node drawn by the package's Wichmann-Hill generator, whose seeds are
// the only state kept between calls.
#include <algorithm>
#include <limits>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

int seed_x = 1, seed_y = 2, seed_z = 3;

int random_node(int n) {
  return jrand_(&n, &seed_x, &seed_y, &seed_z);
}

enum class Outcome { found, outside, collinear, failed };

class Walk {
 public:
  Walk(Vec3 p, int n, const Nodes &nodes, const Mesh &mesh)
      : p_(p), n_(n), nodes_(nodes), mesh_(mesh), eps_(machine_epsilon()), tol_(100.0 * eps_) {}

  Outcome from(int n0, Location &loc) const;
  Outcome exhaustive(Location &loc) const;
  double tolerance() const { return tol_; }

 private:
  double side_of(int a, int b) const { return side(nodes_[a], nodes_[b], p_); }
  int sign_of(int a, int b) const { return orientation(nodes_[a], nodes_[b], p_); }
  Outcome triangle(int i1, int i2, int i3, Location &loc) const;
  Outcome visible_chain(int b, int c, Location &loc) const;
  bool on_one_great_circle() const;

  Vec3 p_;
  int n_;
  const Nodes &nodes_;
  const Mesh &mesh_;
  double eps_, tol_;
};

Outcome Walk::triangle(int i1, int i2, int i3, Location &loc) const {
  loc.i1 = i1;
  loc.i2 = i2;
  loc.i3 = i3;
  loc.b1 = side_of(i2, i3);
  loc.b2 = side_of(i3, i1);
  loc.b3 = side_of(i1, i2);
  return Outcome::found;
}

// p sees the boundary arc b -> c (c the last neighbour of b). Boundary nodes
// follow one another through their last neighbours; extend the visible run
// forwards and backwards from that arc.
Outcome Walk::visible_chain(int b, int c, Location &loc) const {
  for (int steps = 0;; ++steps) {
    if (steps > n_) return Outcome::failed;
    const int next = mesh_.node(mesh_.last(c));
    if (sign_of(c, next) <= 0) break;
    c = next;
    if (c == b) {  // every boundary arc is visible
      loc = Location{};
      loc.i1 = loc.i2 = b;
      return Outcome::outside;
    }
  }
  for (int steps = 0;; ++steps) {
    if (steps > n_) return Outcome::failed;
    const int previous = mesh_.node(mesh_.first(b));
    if (sign_of(previous, b) <= 0) break;
    b = previous;
  }
  loc = Location{};
  loc.i1 = b;
  loc.i2 = c;
  return Outcome::outside;
}

bool Walk::on_one_great_circle() const {
  // Nodes 1 and k span the plane of the circle once they are not parallel.
  int k = 2;
  while (k <= n_ && norm(cross(nodes_[1], nodes_[k])) == 0.0) ++k;
  if (k > n_) return false;
  const GreatCircle circle(nodes_[1], nodes_[k]);
  if (circle.sign(p_) != 0) return false;
  for (int j = 2; j <= n_; ++j)
    if (circle.sign(nodes_[j]) != 0) return false;
  return true;
}

Outcome Walk::from(int n0, Location &loc) const {
  // p on top of n0 or of its antipode gives no direction to walk in: start
  // from a neighbour instead.
  if (std::abs(dot(p_, nodes_[n0])) >= 1.0 - 4.0 * eps_) {
    int alternative = 0;
    mesh_.for_each(n0, [&](int lp) {
      const int m = mesh_.node(lp);
      if (alternative == 0 && std::abs(dot(p_, nodes_[m])) < 1.0 - 4.0 * eps_) alternative = m;
    });
    if (alternative == 0) return Outcome::failed;
    n0 = alternative;
  }
  const Vec3 v0 = nodes_[n0];
  const bool boundary = mesh_.on_boundary(n0);

  // The wedge (right, left) at n0: p left of n0->right and right of n0->left.
  // The exact sign of a triple product does not change when its factors are
  // rotated, so orientation(v0, q, p) is asked as q against the great circle
  // p -> v0, whose minors are formed once.
  int right = 0, left = 0;
  {
    const GreatCircle around(p_, v0);
    const int end = mesh_.last(n0);
    int lp = mesh_.link(end);
    int a = mesh_.node(lp);
    int sa = around.sign(nodes_[a]);
    const int pairs = mesh_.count(end) - (boundary ? 1 : 0);
    for (int i = 0; i < pairs; ++i) {
      lp = mesh_.link(lp);
      const int b = mesh_.node(lp);
      const int sb = around.sign(nodes_[b]);
      const bool closing = boundary && lp == end;
      if (sa >= 0 && (sb < 0 || (closing && sb <= 0))) {
        right = a;
        left = b;
        break;
      }
      a = b;
      sa = sb;
    }
  }
  if (right == 0) {
    if (!boundary) return Outcome::failed;
    // p lies outside the wedge of the boundary node n0, hence outside.
    const int nl = mesh_.node(mesh_.last(n0));
    const int nf = mesh_.node(mesh_.first(n0));
    if (orientation(v0, nodes_[nl], p_) > 0) return visible_chain(n0, nl, loc);
    if (orientation(nodes_[nf], v0, p_) > 0) return visible_chain(nf, n0, loc);
    return on_one_great_circle() ? Outcome::collinear : Outcome::failed;
  }
  if (sign_of(right, left) >= 0) return triangle(n0, right, left, loc);

  // p is strictly beyond the arc right -> left; right lies right of the
  // great circle n0 -> p and left lies left of it. With the same rotation,
  // orientation(right, q, p) and orientation(q, left, p) are q against the
  // great circles p -> right and left -> p, rebuilt when right or left moves.
  const GreatCircle line(v0, p_);
  GreatCircle beyond_right(p_, nodes_[right]), beyond_left(nodes_[left], p_);
  for (int steps = 0; steps <= 2 * n_ + 8; ++steps) {
    const int lp = mesh_.find(mesh_.last(left), right);
    if (mesh_.node(lp) != right) return Outcome::failed;
    if (mesh_.entry(lp) < 0) return visible_chain(left, right, loc);
    const int n4 = mesh_.node(mesh_.link(lp));
    const Vec3 v4 = nodes_[n4];
    const int b_right = beyond_right.sign(v4), b_left = beyond_left.sign(v4);
    if (b_right >= 0 && b_left >= 0) return triangle(left, right, n4, loc);
    const bool moves_left = line.sign(v4) >= 0 ? b_right < 0 : b_left >= 0;
    if (moves_left) {
      left = n4;
      beyond_left = GreatCircle(v4, p_);
    } else {
      right = n4;
      beyond_right = GreatCircle(p_, v4);
    }
  }
  return Outcome::failed;
}

// Last resort after repeated inconsistent walks: the triangle whose smallest
// barycentric coordinate is largest, or the most clearly visible boundary arc.
Outcome Walk::exhaustive(Location &loc) const {
  double best = -std::numeric_limits<double>::infinity();
  Location found;
  for (int i = 1; i <= n_; ++i) {
    const bool boundary = mesh_.on_boundary(i);
    const int end = mesh_.last(i);
    mesh_.for_each(i, [&](int lp) {
      if (boundary && lp == end) return;
      const int a = mesh_.node(lp), b = mesh_.node(mesh_.link(lp));
      if (a < i || b < i) return;
      Location t;
      triangle(i, a, b, t);
      const double worst = std::min(t.b1, std::min(t.b2, t.b3));
      if (worst > best) {
        best = worst;
        found = t;
      }
    });
  }
  if (best >= -tol_) {
    loc = found;
    return Outcome::found;
  }
  double clearest = 0.0;
  int from = 0;
  for (int i = 1; i <= n_; ++i) {
    if (!mesh_.on_boundary(i)) continue;
    const double s = side_of(i, mesh_.node(mesh_.last(i)));
    if (s > clearest) {
      clearest = s;
      from = i;
    }
  }
  if (from != 0) {
    const Outcome o = visible_chain(from, mesh_.node(mesh_.last(from)), loc);
    if (o != Outcome::failed) return o;
  }
  if (on_one_great_circle()) return Outcome::collinear;
  loc = found;
  return Outcome::found;
}

}  // namespace

Location locate(int nst, Vec3 p, int n, const Nodes &nodes, const Mesh &mesh) {
  // Fewer than three nodes, or arrays that trmesh_ left without a
  // triangulation (LEND(1) = 0): nothing to search.
  if (n < 3 || mesh.last(1) < 1) return Location{};
  const Walk walk(p, n, nodes, mesh);
  int n0 = (nst >= 1 && nst <= n) ? nst : random_node(n);
  Location loc;
  constexpr int restarts = 8;
  for (int attempt = 0;; ++attempt) {
    Outcome o = attempt < restarts ? walk.from(n0, loc) : walk.exhaustive(loc);
    if (o == Outcome::found) {
      const double tol = walk.tolerance();
      if (attempt < restarts && (loc.b1 < -tol || loc.b2 < -tol || loc.b3 < -tol))
        o = Outcome::failed;
      else {
        if (loc.b1 < 0.0) loc.b1 = 0.0;
        if (loc.b2 < 0.0) loc.b2 = 0.0;
        if (loc.b3 < 0.0) loc.b3 = 0.0;
        return loc;
      }
    }
    if (o == Outcome::outside) return loc;
    if (o == Outcome::collinear) return Location{};
    n0 = random_node(n);
  }
}

}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" int trfind_(int *nst, double *p, int *n, double *x, double *y, double *z, int *list,
                       int *lptr, int *lend, double *b1, double *b2, double *b3, int *i1, int *i2,
                       int *i3) {
  const Location loc = locate(*nst, load(p), *n, Nodes{x, y, z}, Mesh{list, lptr, lend, nullptr});
  *b1 = loc.b1;
  *b2 = loc.b2;
  *b3 = loc.b3;
  *i1 = loc.i1;
  *i2 = loc.i2;
  *i3 = loc.i3;
  return 0;
}
