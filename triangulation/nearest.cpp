// Nearest-node queries. Distances between unit vectors are compared as the
// negative cosine -(p . q), smaller being nearer, and turned into an arc
// length only on output.
#include <algorithm>
#include <cmath>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

// The angle between unit vectors from their chord, 2 asin(|p - q| / 2), or
// near the antipode from the chord to -q. Unlike the arc cosine of p . q,
// which loses half the digits for nearby points, this is accurate everywhere
// and exactly 0 at a node's own position.
double arc_length(Vec3 p, Vec3 q) {
  constexpr double pi = 3.14159265358979323846;
  const double chord = norm(p - q);
  if (chord <= std::sqrt(2.0)) return 2.0 * std::asin(0.5 * chord);
  return pi - 2.0 * std::asin(std::min(1.0, 0.5 * norm(p + q)));
}

int scan_all(Vec3 p, int n, const Nodes &nodes) {
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (-dot(p, nodes[k]) < -dot(p, nodes[best])) best = k;
  return best;
}

// The swap tests above are rounded, and near-degenerate nodes (pairs an ulp
// apart, four nodes on one circle) can make them miss the nearest node. In a
// Delaunay triangulation a node that is not the nearest to p always has a
// neighbour strictly nearer, so moving to the nearest neighbour while one is
// nearer ends at the nearest node; it leaves a correct answer unchanged and
// costs one pass over its neighbours. Each move strictly decreases the
// distance, so the walk ends.
int descend(Vec3 p, int best, const Nodes &nodes, const Mesh &mesh) {
  for (;;) {
    int next = best;
    double nearest_distance = -dot(p, nodes[best]);
    mesh.for_each(best, [&](int lp) {
      const int nb = mesh.node(lp);
      const double d = -dot(p, nodes[nb]);
      if (d < nearest_distance) {
        nearest_distance = d;
        next = nb;
      }
    });
    if (next == best) return best;
    best = next;
  }
}

// The node nearest to p is a neighbour of p in the Delaunay triangulation of
// the nodes and p. Those neighbours are found as insertion would find them,
// without changing the triangulation: start from the containing triangle (or
// the visible boundary), then swap the arcs opposite p in a local list.
int nearest(Vec3 p, int ist, int n, const Nodes &nodes, const Mesh &mesh, double &al) {
  if (n < 3) return 0;
  const Location loc = locate(ist >= 1 && ist <= n ? ist : 1, p, n, nodes, mesh);
  if (loc.i1 == 0) return 0;

  constexpr int capacity = 25;
  int local[capacity];
  int count = 0;
  bool open = false;  // p outside: no arc closes the local list
  bool overflow = false;
  if (loc.i3 != 0) {
    local[0] = loc.i1, local[1] = loc.i2, local[2] = loc.i3;
    count = 3;
  } else {
    open = loc.i1 != loc.i2;
    int b = loc.i1;
    do {
      if (count == capacity) {
        overflow = true;
        break;
      }
      local[count++] = b;
      if (b == loc.i2 && open) break;
      b = mesh.node(mesh.last(b));
    } while (b != loc.i1);
  }

  int best = 0;
  if (overflow) {
    best = scan_all(p, n, nodes);
  } else {
    for (int i = 0; i < count - (open ? 1 : 0);) {
      const int n1 = local[i], n2 = local[(i + 1) % count];
      const int lp = mesh.find(mesh.last(n2), n1);
      if (mesh.entry(lp) > 0 && count < capacity) {
        const int n3 = mesh.node(mesh.link(lp));
        if (swap_wanted(nodes[n3], p, nodes[n2], nodes[n1])) {
          std::copy_backward(local + i + 1, local + count, local + count + 1);
          local[i + 1] = n3;
          ++count;
          continue;
        }
      }
      ++i;
    }
    best = local[0];
    for (int i = 1; i < count; ++i)
      if (-dot(p, nodes[local[i]]) < -dot(p, nodes[best])) best = local[i];
    // Outside the boundary two boundary nodes can be Voronoi neighbours
    // across the region that is not triangulated, an adjacency the lists do
    // not hold; all boundary nodes are candidates there.
    if (loc.i3 == 0) {
      int b = loc.i1;
      for (int steps = 0; steps < n; ++steps) {
        if (-dot(p, nodes[b]) < -dot(p, nodes[best])) best = b;
        b = mesh.node(mesh.last(b));
        if (b == loc.i1) break;
      }
    }
    best = descend(p, best, nodes, mesh);
  }
  al = arc_length(p, nodes[best]);
  return best;
}

// Adds the l-th nearest node to npts(1), given the l - 1 nearest: it is a
// neighbour of one of them. The chosen nodes are marked by negating LEND.
int next_nearest(const Nodes &nodes, const Mesh &mesh, int l, int *npts, double &df) {
  if (l < 2) return 1;
  // LEND = 0: trmesh_ failed (N < 3 or collinear first nodes), so there is
  // no list to search and nothing is found.
  for (int i = 0; i < l - 1; ++i)
    if (npts[i] < 1 || mesh.last(npts[i]) < 1) return 1;
  for (int i = 0; i < l - 1; ++i) mesh.last(npts[i]) = -mesh.last(npts[i]);
  const Vec3 origin = nodes[npts[0]];
  int best = 0;
  double best_distance = 2.0;
  for (int i = 0; i < l - 1; ++i) {
    const int end = -mesh.last(npts[i]);
    int lp = end;
    do {
      lp = mesh.link(lp);
      const int nb = mesh.node(lp);
      if (mesh.last(nb) < 0) continue;
      const double d = -dot(nodes[nb], origin);
      if (d < best_distance) {
        best = nb;
        best_distance = d;
      }
    } while (lp != end);
  }
  for (int i = 0; i < l - 1; ++i) mesh.last(npts[i]) = -mesh.last(npts[i]);
  if (best == 0) return 1;  // every node is already in npts
  npts[l - 1] = best;
  df = best_distance;
  return 0;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int nearnd_(double *p, int *ist, int *n, double *x, double *y, double *z, int *list, int *lptr,
            int *lend, double *al) {
  return nearest(load(p), *ist, *n, Nodes{x, y, z}, Mesh{list, lptr, lend, nullptr}, *al);
}

int getnp_(double *x, double *y, double *z, int *list, int *lptr, int *lend, int *l, int *npts,
           double *df, int *ier) {
  *ier = next_nearest(Nodes{x, y, z}, Mesh{list, lptr, lend, nullptr}, *l, npts, *df);
  return 0;
}

}  // extern "C"
