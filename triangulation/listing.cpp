// Boundary nodes and the triangle list.
#include <cstddef>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

void boundary_nodes(int n, const Mesh &mesh, int *nodes, int &nb, int &na, int &nt) {
  if (n < 3 || mesh.last(1) < 1) {  // no triangulation: nothing counted, NODES untouched
    nb = na = nt = 0;
    return;
  }
  int start = 0;
  for (int k = 1; k <= n && start == 0; ++k)
    if (mesh.on_boundary(k)) start = k;
  if (start == 0) {
    nb = 0;
    na = 3 * n - 6;
    nt = 2 * n - 4;
    return;
  }
  // The boundary runs from each boundary node to its last neighbour.
  int count = 0, k = start;
  do {
    nodes[count++] = k;
    k = mesh.node(mesh.last(k));
  } while (k != start && count < n);
  nb = count;
  nt = 2 * n - nb - 2;
  na = nt + n - 1;
}

// Columns of nrow integers: vertices counterclockwise starting with the
// smallest, the triangles across the arcs opposite each vertex, and (nrow 9)
// the numbers of those arcs. Columns come in order of their first vertex,
// which lets a neighbour already listed be found by bisection.
class TriangleList {
 public:
  TriangleList(int nrow, int *ltri) : nrow_(nrow), ltri_(ltri) {}
  int &at(int t, int row) const { return ltri_[static_cast<std::ptrdiff_t>(t - 1) * nrow_ + row]; }

  // Column of the triangle (v1, v2, v3) (any rotation) among columns 1..count.
  int find(int v1, int v2, int v3, int count) const {
    int s = v1, p = v2, q = v3;
    if (v2 < s && v2 < v3) s = v2, p = v3, q = v1;
    if (v3 < s && v3 < v2) s = v3, p = v1, q = v2;
    int lo = 1, hi = count + 1;  // first column whose first vertex is >= s
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (at(mid, 0) < s)
        lo = mid + 1;
      else
        hi = mid;
    }
    for (int t = lo; t <= count && at(t, 0) == s; ++t)
      if (at(t, 1) == p && at(t, 2) == q) return t;
    return 0;
  }

 private:
  int nrow_;
  int *ltri_;
};

int list_triangles(int n, const Mesh &mesh, int nrow, int &nt, int *ltri) {
  nt = 0;
  if (n < 3 || (nrow != 6 && nrow != 9)) return 1;
  const TriangleList table(nrow, ltri);
  int arcs = 0, count = 0;
  for (int n1 = 1; n1 <= n; ++n1) {
    const int end = mesh.last(n1);
    int lp = end;
    do {
      lp = mesh.link(lp);
      if (mesh.entry(lp) < 0) continue;  // the gap of a boundary node
      const int n2 = mesh.node(lp), n3 = mesh.node(mesh.link(lp));
      if (n2 < n1 || n3 < n1) continue;
      const int t = ++count;
      const int v[3] = {n1, n2, n3};
      for (int i = 0; i < 3; ++i) table.at(t, i) = v[i];
      for (int i = 0; i < 3; ++i) {
        // Across the arc a -> b lies the triangle (b, a, x), x after a in b's list.
        const int a = v[(i + 1) % 3], b = v[(i + 2) % 3];
        const int lpx = mesh.find(mesh.last(b), a);
        if (mesh.node(lpx) != a) return 2;
        int u = 0, x = 0;
        if (mesh.entry(lpx) > 0) {
          x = mesh.node(mesh.link(lpx));
          u = table.find(b, a, x, t - 1);
          if (u == 0 && x < n1) return 2;  // it should have been listed already
        }
        table.at(t, 3 + i) = u;
        int j = 0;
        if (u != 0) {
          while (table.at(u, j) != x) ++j;
          table.at(u, 3 + j) = t;
        }
        if (nrow == 9) table.at(t, 6 + i) = u != 0 ? table.at(u, 6 + j) : ++arcs;
      }
    } while (lp != end);
  }
  nt = count;
  return 0;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int bnodes_(int *n, int *list, int *lptr, int *lend, int *nodes, int *nb, int *na, int *nt) {
  boundary_nodes(*n, Mesh{list, lptr, lend, nullptr}, nodes, *nb, *na, *nt);
  return 0;
}

int trlist_(int *n, int *list, int *lptr, int *lend, int *nrow, int *nt, int *ltri, int *ier) {
  *ier = list_triangles(*n, Mesh{list, lptr, lend, nullptr}, *nrow, *nt, ltri);
  if (*ier != 0) *nt = 0;
  return 0;
}

}  // extern "C"
