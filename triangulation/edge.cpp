// Forcing an arc into the triangulation: the arcs that cross it are swapped
// away one by one, then the new arcs on each side are made Delaunay again
// without touching the forced one.
#include <initializer_list>
#include <utility>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

void swap_columns(int *iwk, int a, int b) {
  std::swap(iwk[2 * a], iwk[2 * b]);
  std::swap(iwk[2 * a + 1], iwk[2 * b + 1]);
}

// Walks along the great circle from in1 to in2 and stores the arcs it
// crosses (as far as lwk columns allow); returns their number, or -1 when the
// path leaves the triangulation, meets a node or the lists are inconsistent.
int crossing_arcs(int in1, int in2, const Nodes &nodes, const Mesh &mesh, int lwk, int *iwk) {
  const Vec3 v1 = nodes[in1], v2 = nodes[in2];
  const Vec3 line = cross(v1, v2);  // dot(line, q) > 0: q left of in1 -> in2
  const bool boundary = mesh.on_boundary(in1);
  const int degree = mesh.count(mesh.last(in1));
  int right = 0, left = 0;
  int lp = mesh.first(in1);
  for (int i = 0; i < degree - (boundary ? 1 : 0); ++i) {
    const int a = mesh.node(lp), b = mesh.node(mesh.link(lp));
    if (side(v1, nodes[a], v2) >= 0.0 && side(v1, nodes[b], v2) < 0.0) {
      right = a;
      left = b;
      break;
    }
    lp = mesh.link(lp);
  }
  if (right == 0 || dot(line, nodes[right]) == 0.0) return -1;

  int count = 0;
  // The triangulation size is not known here; the guard only stops a walk
  // through corrupted lists.
  for (int guard = 0; guard < (1 << 28); ++guard) {
    if (count < lwk) {
      iwk[2 * count] = right;
      iwk[2 * count + 1] = left;
    }
    ++count;
    // Across the arc right -> left lies the triangle (left, right, x).
    const int lpr = mesh.find(mesh.last(left), right);
    if (mesh.node(lpr) != right || mesh.entry(lpr) < 0) return -1;
    const int x = mesh.node(mesh.link(lpr));
    if (x == in2) return count;
    const double s = dot(line, nodes[x]);
    if (s > 0.0)
      left = x;
    else if (s < 0.0)
      right = x;
    else
      return -1;
  }
  return -1;
}

int force_arc(int in1, int in2, const Nodes &nodes, const Mesh &mesh, int &lwk, int *iwk) {
  if (in1 < 1 || in2 < 1 || in1 == in2 || lwk < 0) return 1;
  if (mesh.find_neighbour(in1, in2) != 0) {
    lwk = 0;
    return 0;
  }
  const int count = crossing_arcs(in1, in2, nodes, mesh, lwk, iwk);
  if (count < 0) return 3;
  if (count > lwk) {
    lwk = count;
    return 2;
  }
  lwk = count;

  // Columns [0, done) hold new arcs that do not cross in1-in2, the rest
  // arcs that still do. Swapping a crossing arc needs a convex quadrilateral;
  // some crossing arc always has one, so every sweep makes progress.
  const Vec3 line = cross(nodes[in1], nodes[in2]);
  // Side of in1 -> in2 that node a lies on; the two ends count as on it,
  // whatever rounding says.
  auto side_of_line = [&](int a) {
    if (a == in1 || a == in2) return 0.0;
    return dot(line, nodes[a]);
  };
  auto strictly_opposite = [&](int a, int b) {
    const double sa = side_of_line(a), sb = side_of_line(b);
    return (sa > 0.0 && sb < 0.0) || (sa < 0.0 && sb > 0.0);
  };
  int done = 0;
  for (int sweep = 0; done < count; ++sweep) {
    if (sweep > count * count + 8) return 3;
    for (int j = done; j < count; ++j) {
      const int io1 = iwk[2 * j], io2 = iwk[2 * j + 1];
      const int lp2 = mesh.find_neighbour(io1, io2), lp1 = mesh.find_neighbour(io2, io1);
      if (lp2 == 0 || lp1 == 0 || mesh.entry(lp2) < 0 || mesh.entry(lp1) < 0) return 3;
      const int a = mesh.node(mesh.link(lp2));  // left of io1 -> io2
      const int b = mesh.node(mesh.link(lp1));  // right of it
      if (!(side(nodes[a], nodes[b], nodes[io1]) < 0.0 &&
            side(nodes[a], nodes[b], nodes[io2]) > 0.0))
        continue;
      if (swap_arc(mesh, a, b, io1, io2) == 0) continue;
      iwk[2 * j] = a;
      iwk[2 * j + 1] = b;
      if (!strictly_opposite(a, b)) swap_columns(iwk, j, done++);
    }
  }
  if (mesh.find_neighbour(in1, in2) == 0) return 3;

  // The new arcs, in1-in2 itself left out, split by side: [0, on_left) left
  // of in1 -> in2, then those right of it.
  int kept = 0;
  for (int j = 0; j < count; ++j) {
    const int a = iwk[2 * j], b = iwk[2 * j + 1];
    if ((a == in1 && b == in2) || (a == in2 && b == in1)) continue;
    iwk[2 * kept] = a;
    iwk[2 * kept + 1] = b;
    ++kept;
  }
  int on_left = 0;
  for (int j = 0; j < kept; ++j) {
    const int a = iwk[2 * j], b = iwk[2 * j + 1];
    if (side_of_line(a) > 0.0 || side_of_line(b) > 0.0) swap_columns(iwk, j, on_left++);
  }
  int worst = 0;
  for (const auto &[first, size] : {std::pair{0, on_left}, std::pair{on_left, kept - on_left}}) {
    if (size == 0) continue;
    int nit = 4 * size;
    const int ier = optimise(nodes, mesh, size, nit, iwk + 2 * first);
    if (ier >= 2) return 4;
    if (ier == 1) worst = 5;
  }
  return worst;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" int edge_(int *in1, int *in2, double *x, double *y, double *z, int *lwk, int *iwk,
                     int *list, int *lptr, int *lend, int *ier) {
  *ier = force_arc(*in1, *in2, Nodes{x, y, z}, Mesh{list, lptr, lend, nullptr}, *lwk, iwk);
  return 0;
}
