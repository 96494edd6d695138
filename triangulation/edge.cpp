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
//
// Each step is a function of the crossed arc (right, left) alone, so a walk
// that does not reach in2 repeats an arc. In a valid triangulation the exact
// orientations never let that happen; lists corrupted by the caller, or a
// mesh of nodes that coincide, can. Brent's method compares the current arc
// with one saved at every power of two steps and meets a repetition within
// three times the number of distinct arcs walked, so the walk is bounded by
// the number of arcs without knowing it.
int crossing_arcs(int in1, int in2, const Nodes &nodes, const Mesh &mesh, int lwk, int *iwk) {
  const Vec3 v1 = nodes[in1], v2 = nodes[in2];
  const GreatCircle line(v1, v2);  // line.sign(q) > 0: q left of in1 -> in2
  const bool boundary = mesh.on_boundary(in1);
  const int degree = mesh.count(mesh.last(in1));
  int right = 0, left = 0;
  int lp = mesh.first(in1);
  for (int i = 0; i < degree - (boundary ? 1 : 0); ++i) {
    const int a = mesh.node(lp), b = mesh.node(mesh.link(lp));
    if (orientation(v1, nodes[a], v2) >= 0 && orientation(v1, nodes[b], v2) < 0) {
      right = a;
      left = b;
      break;
    }
    lp = mesh.link(lp);
  }
  if (right == 0 || line.sign(nodes[right]) == 0) return -1;

  int count = 0;
  int saved_right = 0, saved_left = 0;
  for (long steps = 0, power = 1;; ++steps) {
    if (right == saved_right && left == saved_left) return -1;  // the walk cycles
    if (steps == power) {
      saved_right = right, saved_left = left;
      power *= 2;
    }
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
    const int s = line.sign(nodes[x]);
    if (s > 0)
      left = x;
    else if (s < 0)
      right = x;
    else
      return -1;
  }
}

int force_arc(int in1, int in2, const Nodes &nodes, const Mesh &mesh, int &lwk, int *iwk) {
  if (in1 < 1 || in2 < 1 || in1 == in2 || lwk < 0) return 1;
  if (mesh.last(in1) < 1 || mesh.last(in2) < 1) return 3;  // not in a triangulation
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
  // Side of in1 -> in2 that node a lies on; the two ends are on it.
  auto side_of_line = [&](int a) {
    if (a == in1 || a == in2) return 0;
    return orientation(nodes[in1], nodes[in2], nodes[a]);
  };
  auto strictly_opposite = [&](int a, int b) { return side_of_line(a) * side_of_line(b) < 0; };
  int done = 0;
  for (int sweep = 0; done < count; ++sweep) {
    if (sweep > count * count + 8) return 3;
    for (int j = done; j < count; ++j) {
      const int io1 = iwk[2 * j], io2 = iwk[2 * j + 1];
      const int lp2 = mesh.find_neighbour(io1, io2), lp1 = mesh.find_neighbour(io2, io1);
      if (lp2 == 0 || lp1 == 0 || mesh.entry(lp2) < 0 || mesh.entry(lp1) < 0) return 3;
      const int a = mesh.node(mesh.link(lp2));  // left of io1 -> io2
      const int b = mesh.node(mesh.link(lp1));  // right of it
      if (!(orientation(nodes[a], nodes[b], nodes[io1]) < 0 &&
            orientation(nodes[a], nodes[b], nodes[io2]) > 0))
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
    if (side_of_line(a) > 0 || side_of_line(b) > 0) swap_columns(iwk, j, on_left++);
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
