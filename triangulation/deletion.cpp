// Removing a neighbour entry, a boundary arc or a node.
#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

// The entry whose LPTR is `target`, the last entry in use. Its owner is a
// neighbour of the node that `target` holds, so only those lists are searched
// first; when the arcs are not mutual (in the middle of a deletion) every
// entry is scanned.
int predecessor(const Mesh &mesh, int target) {
  const int limit = target;
  auto valid = [&](int p) { return p >= 1 && p <= limit; };
  auto search_list = [&](int u) {
    const int end = mesh.last(u);
    if (!valid(end)) return 0;
    int q = end;
    for (int steps = 0; steps <= limit; ++steps) {
      if (mesh.link(q) == target) return q;
      q = mesh.link(q);
      if (q == end || !valid(q)) break;
    }
    return 0;
  };
  const int end = mesh.last(mesh.node(target));
  if (valid(end)) {
    int p = end;
    for (int steps = 0; steps <= limit; ++steps) {
      p = mesh.link(p);
      if (!valid(p)) break;
      if (const int q = search_list(mesh.node(p))) return q;
      if (p == end) break;
    }
  }
  for (int q = 1; q <= limit; ++q)
    if (mesh.link(q) == target) return q;
  return 0;
}

}  // namespace

int delete_neighbour(const Mesh &mesh, int n0, int nb, int n) {
  if (n0 < 1 || n0 > n || nb < 1 || nb > n || n < 3) return -1;
  const int lpl = mesh.last(n0);
  int lpp = lpl, lpb = mesh.link(lpl);
  while (mesh.node(lpb) != nb) {
    if (lpb == lpl) return -2;
    lpp = lpb;
    lpb = mesh.link(lpb);
  }
  if (lpb == lpl) {
    mesh.last(n0) = lpp;
    // A boundary node's last neighbour is negated: the new last takes the mark.
    if (mesh.entry(lpb) < 0 && lpp != lpb) mesh.entry(lpp) = -mesh.node(lpp);
  }
  mesh.link(lpp) = mesh.link(lpb);
  mesh.link(lpb) = 0;  // unlinked: no search may take it for a live entry

  // Fill the hole with the last used entry so that the arrays stay compact.
  const int moved = mesh.free_entry() - 1;
  if (lpb != moved) {
    const int before = predecessor(mesh, moved);
    mesh.entry(lpb) = mesh.entry(moved);
    mesh.link(lpb) = mesh.link(moved) == moved ? lpb : mesh.link(moved);
    if (before != 0 && before != moved) mesh.link(before) = lpb;
    for (int k = 1; k <= n; ++k)
      if (mesh.last(k) == moved) mesh.last(k) = lpb;
  }
  mesh.free_entry() = moved;
  return lpb;
}

namespace {

int delete_arc(int n, int io1, int io2, const Mesh &mesh) {
  if (n < 4 || io1 < 1 || io1 > n || io2 < 1 || io2 > n || io1 == io2) return 1;
  // Orient the arc as n1 -> n2 with n2 the negated last neighbour of n1.
  int n1 = io1, n2 = io2;
  auto is_boundary_arc = [&](int a, int b) {
    return mesh.entry(mesh.last(a)) < 0 && mesh.node(mesh.last(a)) == b;
  };
  if (!is_boundary_arc(n1, n2)) {
    n1 = io2, n2 = io1;
    if (!is_boundary_arc(n1, n2)) return 2;
  }
  // n1 is n2's first neighbour; the next one closes their triangle.
  const int n3 = mesh.node(mesh.link(mesh.first(n2)));
  if (mesh.on_boundary(n3)) return 3;
  if (delete_neighbour(mesh, n1, n2, n) < 0) return 4;
  if (delete_neighbour(mesh, n2, n1, n) < 0) return 4;
  const int lp = mesh.find(mesh.last(n3), n2);
  mesh.last(n3) = lp;
  mesh.entry(lp) = -mesh.node(lp);
  return 0;
}

int delete_node(int k, int &n, double *x, double *y, double *z, const Mesh &mesh, int &lwk,
                int *iwk) {
  if (k < 1 || k > n || n < 4 || lwk < 0) return 1;
  const Nodes nodes{x, y, z};
  const bool boundary = mesh.on_boundary(k);
  int degree = mesh.count(mesh.last(k));
  const int nnb = degree + (boundary ? 1 : 0);
  if (nnb < 3) return 3;
  if (lwk < nnb - 3) {
    lwk = nnb - 3;
    return 2;
  }

  // Swap arcs out of k while they are diagonals of convex quadrilaterals,
  // down to the triangle (interior) or the single triangle on the boundary
  // that k's removal leaves. Each new arc is kept for the final swap passes.
  const int target = boundary ? 2 : 3;
  int recorded = 0;
  while (degree > target) {
    bool swapped = false;
    int lp = mesh.last(k);
    int n0 = mesh.node(lp);
    lp = mesh.link(lp);
    for (int i = 0; i < degree && !swapped; ++i) {
      const int n1 = mesh.node(lp);
      const int lp_next = mesh.link(lp);
      const int n2 = mesh.node(lp_next);
      // On the boundary the arcs to the first and last neighbour stay.
      const bool candidate = !boundary || (i > 0 && i + 1 < degree);
      if (candidate && !left_of(nodes[n0], nodes[n2], nodes[n1]) &&
          left_of(nodes[n0], nodes[n2], nodes[k]) && swap_arc(mesh, n2, n0, k, n1) != 0) {
        iwk[2 * recorded] = n0;
        iwk[2 * recorded + 1] = n2;
        ++recorded;
        --degree;
        swapped = true;
      }
      n0 = n1;
      lp = lp_next;
    }
    if (!swapped) break;
  }

  // When no swap is left, k's remaining neighbours become boundary nodes:
  // on the boundary those between its first and last neighbour, inside a
  // triangulation of the whole sphere all of them (the remaining nodes then
  // lie in a hemisphere). A second boundary cannot be represented.
  const bool opens = degree > target;
  const int first_nb = mesh.node(mesh.first(k)), last_nb = mesh.node(mesh.last(k));
  if (opens) {
    if (!boundary && !mesh.covers_sphere(n)) {
      lwk = recorded;
      return 4;
    }
    if (boundary) {
      bool pinched = false;
      mesh.for_each(k, [&](int lp) {
        const int v = mesh.node(lp);
        if (v != first_nb && v != last_nb && mesh.on_boundary(v)) pinched = true;
      });
      if (pinched) {
        lwk = recorded;
        return 4;
      }
    }
  }

  for (int remaining = degree; remaining > 0; --remaining) {
    const int nb = mesh.node(mesh.first(k));
    const bool mark = opens && (!boundary || (nb != first_nb && nb != last_nb));
    int before = 0;  // k's predecessor in nb's list: nb's last neighbour once k is gone
    if (mark) {
      const int lpk = mesh.find(mesh.last(nb), k);
      int p = lpk;
      while (mesh.link(p) != lpk) p = mesh.link(p);
      before = mesh.node(p);
    }
    if (delete_neighbour(mesh, nb, k, n) < 0 || delete_neighbour(mesh, k, nb, n) < 0) {
      lwk = recorded;
      return 3;
    }
    if (mark) {
      const int lp = mesh.find(mesh.last(nb), before);
      mesh.last(nb) = lp;
      mesh.entry(lp) = -mesh.node(lp);
    }
  }

  // Node n takes slot k.
  if (k < n) {
    x[k - 1] = x[n - 1], y[k - 1] = y[n - 1], z[k - 1] = z[n - 1];
    mesh.last(k) = mesh.last(n);
    mesh.for_each(k, [&](int lp) {
      const int v = mesh.node(lp);
      const int lpn = mesh.find(mesh.last(v), n);
      mesh.entry(lpn) = mesh.entry(lpn) < 0 ? -k : k;
    });
    for (int i = 0; i < 2 * recorded; ++i)
      if (iwk[i] == n) iwk[i] = k;
  }
  --n;
  lwk = recorded;
  if (recorded == 0) return 0;
  int nit = 4 * recorded;
  const int ier = optimise(nodes, mesh, recorded, nit, iwk);
  return ier == 0 ? 0 : ier == 1 ? 6 : 5;
}

}  // namespace
}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int delnb_(int *n0, int *nb, int *n, int *list, int *lptr, int *lend, int *lnew, int *lph) {
  *lph = delete_neighbour(Mesh{list, lptr, lend, lnew}, *n0, *nb, *n);
  return 0;
}

int delarc_(int *n, int *io1, int *io2, int *list, int *lptr, int *lend, int *lnew, int *ier) {
  *ier = delete_arc(*n, *io1, *io2, Mesh{list, lptr, lend, lnew});
  return 0;
}

int delnod_(int *k, int *n, double *x, double *y, double *z, int *list, int *lptr, int *lend,
            int *lnew, int *lwk, int *iwk, int *ier) {
  *ier = delete_node(*k, *n, x, y, z, Mesh{list, lptr, lend, lnew}, *lwk, iwk);
  return 0;
}

}  // extern "C"
