// Circumcentres, spherical triangle areas and the Voronoi diagram.
//
// The Voronoi vertices are the circumcentres of the Delaunay triangles. When
// the triangulation has a boundary, the rest of the sphere is covered by
// NB - 2 further triangles on the boundary nodes (a fan, then made Delaunay
// by swaps): their circumcentres, taken on the side away from the nodes, are
// the Voronoi vertices out there. Their arcs are added to the adjacency lists
// so that every node's list closes and, read through LISTC, gives the
// vertices of its region in counterclockwise order.
#include <algorithm>
#include <cmath>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

constexpr double pi = 3.14159265358979323846;

double clamped_acos(double c) {
  return std::acos(std::clamp(c, -1.0, 1.0));
}

bool circumcentre(Vec3 v1, Vec3 v2, Vec3 v3, Vec3 &cc) {
  const Vec3 c = cross(v2 - v1, v3 - v1);
  const double r = norm(c);
  if (r == 0.0) return false;
  cc = (1.0 / r) * c;
  return true;
}

double area(Vec3 v1, Vec3 v2, Vec3 v3) {
  Vec3 u12 = cross(v1, v2), u23 = cross(v2, v3), u31 = cross(v3, v1);
  const double s12 = norm(u12), s23 = norm(u23), s31 = norm(u31);
  if (s12 == 0.0 || s23 == 0.0 || s31 == 0.0) return 0.0;
  u12 = (1.0 / s12) * u12, u23 = (1.0 / s23) * u23, u31 = (1.0 / s31) * u31;
  // The interior angle at a vertex is the angle between the tangents towards
  // the other two, i.e. between the normals of the two great circles there.
  const double a1 = clamped_acos(-dot(u12, u31));
  const double a2 = clamped_acos(-dot(u23, u12));
  const double a3 = clamped_acos(-dot(u31, u23));
  const double excess = a1 + a2 + a3 - pi;
  return excess < 0.0 ? 0.0 : excess;
}

// Triangles stored as columns of six: vertices v(0..2), then the triangle
// across the arc opposite each vertex (0 across a boundary arc).
struct TriangleTable {
  int *ltri;
  int &vertex(int t, int i) const { return ltri[6 * (t - 1) + i]; }
  int &across(int t, int i) const { return ltri[6 * (t - 1) + 3 + i]; }
  int position_of_neighbour(int t, int u) const {
    for (int i = 0; i < 3; ++i)
      if (across(t, i) == u) return i;
    return -1;
  }
};

// Covers the outside of the boundary b_1 -> b_2 -> ... (following last
// neighbours) with the fan (b_1, b_k, b_k+1), oriented like the triangles of
// the triangulation, and swaps its diagonals until they are Delaunay.
void cover_outside(int first_node, int nb, const Nodes &nodes, const Mesh &mesh,
                   const TriangleTable &table) {
  const int count = nb - 2;
  int b = mesh.node(mesh.last(first_node));
  for (int t = 1; t <= count; ++t) {
    const int c = mesh.node(mesh.last(b));
    table.vertex(t, 0) = first_node;
    table.vertex(t, 1) = b;
    table.vertex(t, 2) = c;
    table.across(t, 0) = 0;
    table.across(t, 1) = t < count ? t + 1 : 0;
    table.across(t, 2) = t - 1;
    b = c;
  }
  for (int pass = 0; pass < 4 * nb; ++pass) {
    bool swapped = false;
    for (int t = 1; t <= count; ++t) {
      for (int i = 0; i < 3; ++i) {
        const int u = table.across(t, i);
        if (u == 0) continue;
        const int j = table.position_of_neighbour(u, t);
        const int a = table.vertex(t, i), bb = table.vertex(t, (i + 1) % 3),
                  c = table.vertex(t, (i + 2) % 3), d = table.vertex(u, j);
        if (!swap_wanted(nodes[a], nodes[d], nodes[bb], nodes[c])) continue;
        // (a, b, c) and (c, b, d) become (a, b, d) and (a, d, c).
        const int across_ab = table.across(t, (i + 2) % 3),
                  across_ca = table.across(t, (i + 1) % 3);
        int across_bd = 0, across_dc = 0;
        for (int q = 0; q < 3; ++q) {
          if (table.vertex(u, q) == c) across_bd = table.across(u, q);
          if (table.vertex(u, q) == bb) across_dc = table.across(u, q);
        }
        table.vertex(t, 0) = a, table.vertex(t, 1) = bb, table.vertex(t, 2) = d;
        table.across(t, 0) = across_bd, table.across(t, 1) = u, table.across(t, 2) = across_ab;
        table.vertex(u, 0) = a, table.vertex(u, 1) = d, table.vertex(u, 2) = c;
        table.across(u, 0) = across_dc, table.across(u, 1) = across_ca, table.across(u, 2) = t;
        if (across_bd != 0) table.across(across_bd, table.position_of_neighbour(across_bd, u)) = t;
        if (across_ca != 0) table.across(across_ca, table.position_of_neighbour(across_ca, t)) = u;
        swapped = true;
        break;  // t has changed: look at it afresh on the next pass
      }
    }
    if (!swapped) break;
  }
}

// Adds the arcs of the outside triangles to the boundary nodes' lists and sets
// LISTC on the entries that now close each list.
void close_lists(int first_node, int nb, const Mesh &mesh, const TriangleTable &table, int *listc) {
  // The outside triangle that holds the arc b -> last(b) of each boundary
  // node, parked in LISTC at that (still unassigned) entry.
  for (int t = 1; t <= nb - 2; ++t)
    for (int i = 0; i < 3; ++i)
      if (table.across(t, i) == 0) {
        const int b = table.vertex(t, (i + 1) % 3);
        listc[mesh.last(b) - 1] = t;
      }
  int b = first_node;
  for (int visited = 0; visited < nb; ++visited) {
    const int end = mesh.last(b);
    const int next_b = mesh.node(end);
    const int stop = mesh.node(mesh.first(b));
    int t = listc[end - 1];
    int lp = end;
    mesh.entry(end) = next_b;
    // Turn around b through the outside triangles, from its last neighbour
    // to its first one; each triangle (b, from, to) is counterclockwise and
    // belongs to the entry of 'from'.
    for (int guard = 0; guard < nb && t >= 1; ++guard) {
      int pos = 0;
      while (pos < 3 && table.vertex(t, pos) != b) ++pos;
      if (pos == 3) break;
      const int to = table.vertex(t, (pos + 2) % 3);
      listc[lp - 1] = t;
      if (to == stop) break;
      lp = mesh.insert_after(lp, to);
      t = table.across(t, (pos + 1) % 3);  // across the arc b - to
    }
    b = next_b;
  }
}

int voronoi(int n, int ncol, const Nodes &nodes, const Mesh &mesh, int *ltri, int *listc, int &nb,
            double *xc, double *yc, double *zc, double *rc) {
  nb = 0;
  if (n < 3) return 1;
  int first_node = 0;
  for (int k = 1; k <= n && first_node == 0; ++k)
    if (mesh.on_boundary(k)) first_node = k;
  const TriangleTable table{ltri};
  if (first_node != 0) {
    int count = 0, b = first_node;
    do {
      ++count;
      b = mesh.node(mesh.last(b));
    } while (b != first_node && count <= n);
    if (ncol < count - 2) return 2;
    nb = count;
    cover_outside(first_node, nb, nodes, mesh, table);
  }

  auto store = [&](int kt, int v1, int v2, int v3) {
    Vec3 cc;
    if (!circumcentre(nodes[v1], nodes[v2], nodes[v3], cc)) return false;
    xc[kt - 1] = cc.x, yc[kt - 1] = cc.y, zc[kt - 1] = cc.z;
    rc[kt - 1] = clamped_acos(dot(cc, nodes[v1]));
    return true;
  };
  const int outside = nb > 0 ? nb - 2 : 0;
  for (int t = 1; t <= outside; ++t)
    if (!store(t, table.vertex(t, 0), table.vertex(t, 1), table.vertex(t, 2))) return 3;

  int kt = outside;
  for (int n1 = 1; n1 <= n; ++n1) {
    bool degenerate = false;
    mesh.for_each(n1, [&](int lp) {
      if (degenerate || mesh.entry(lp) < 0) return;  // the gap of a boundary node
      const int n2 = mesh.node(lp), n3 = mesh.node(mesh.link(lp));
      if (n2 < n1 || n3 < n1) return;
      ++kt;
      if (!store(kt, n1, n2, n3)) {
        degenerate = true;
        return;
      }
      listc[lp - 1] = kt;
      listc[mesh.find(mesh.last(n2), n3) - 1] = kt;
      listc[mesh.find(mesh.last(n3), n1) - 1] = kt;
    });
    if (degenerate) return 3;
  }
  if (nb > 0) close_lists(first_node, nb, mesh, table, listc);
  return 0;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int circum_(double *v1, double *v2, double *v3, double *c, int *ier) {
  Vec3 cc;
  if (!circumcentre(load(v1), load(v2), load(v3), cc)) {
    *ier = 1;
    return 0;
  }
  save(cc, c);
  *ier = 0;
  return 0;
}

double areas_(double *v1, double *v2, double *v3) {
  return area(load(v1), load(v2), load(v3));
}

int crlist_(int *n, int *ncol, double *x, double *y, double *z, int *list, int *lend, int *lptr,
            int *lnew, int *ltri, int *listc, int *nb, double *xc, double *yc, double *zc,
            double *rc, int *ier) {
  *ier = voronoi(*n, *ncol, Nodes{x, y, z}, Mesh{list, lptr, lend, lnew}, ltri, listc, *nb, xc, yc,
                 zc, rc);
  return 0;
}

}  // extern "C"
