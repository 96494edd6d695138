// Incremental Delaunay construction: connecting a new node inside a triangle,
// outside the boundary or around the whole remaining sphere, then restoring
// the empty-circumcircle property by swaps around it.
#include <initializer_list>

#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {
namespace {

// Starts node k's list with the single entry nb.
void start_list(const Mesh &mesh, int k, int nb) {
  const int p = mesh.free_entry()++;
  mesh.entry(p) = nb;
  mesh.link(p) = p;
  mesh.last(k) = p;
}

void append(const Mesh &mesh, int k, int nb) {
  mesh.last(k) = mesh.insert_after(mesh.last(k), nb);
}

// Makes k the last neighbour of boundary node b, after its old (now
// un-negated) last neighbour; the new entry gets the given sign.
void append_after_boundary(const Mesh &mesh, int b, int signed_k) {
  const int old = mesh.last(b);
  mesh.entry(old) = mesh.node(old);
  mesh.last(b) = mesh.insert_after(old, signed_k);
}

void connect_interior(const Mesh &mesh, int k, int i1, int i2, int i3) {
  mesh.insert_after(mesh.find(mesh.last(i1), i2), k);
  mesh.insert_after(mesh.find(mesh.last(i2), i3), k);
  mesh.insert_after(mesh.find(mesh.last(i3), i1), k);
  start_list(mesh, k, i1);
  append(mesh, k, i2);
  append(mesh, k, i3);
}

// k lies outside and sees the boundary nodes i1 ... i2 (following last
// neighbours). The nodes between them become interior, i1 and i2 stay on the
// boundary with k as their new boundary neighbour.
void connect_boundary(const Mesh &mesh, int k, int i1, int i2) {
  start_list(mesh, k, i1);
  int b = mesh.node(mesh.last(i1));
  append_after_boundary(mesh, i1, -k);
  while (b != i2) {
    append(mesh, k, b);
    const int next = mesh.node(mesh.last(b));
    append_after_boundary(mesh, b, k);
    b = next;
  }
  append(mesh, k, -i2);
  mesh.insert_after(mesh.last(i2), k);
}

// k sees every boundary node: it closes the triangulation over the sphere.
void connect_cover(const Mesh &mesh, int k, int n0) {
  int b = n0;
  start_list(mesh, k, n0);
  for (;;) {
    const int next = mesh.node(mesh.last(b));
    append_after_boundary(mesh, b, k);
    b = next;
    if (b == n0) break;
    append(mesh, k, b);
  }
}

struct PendingLists {
  int *near, *next;
  double *dist;
  int &nearest(int k) const { return near[k - 1]; }  // head of the list for inserted nodes
  int &following(int k) const { return next[k - 1]; }
  double &distance(int k) const { return dist[k - 1]; }

  void push(int owner, int j, double d) const {
    following(j) = nearest(owner);
    nearest(owner) = j;
    nearest(j) = owner;
    distance(j) = d;
  }
  void remove(int owner, int j) const {
    if (nearest(owner) == j) {
      nearest(owner) = following(j);
      return;
    }
    int i = nearest(owner);
    while (following(i) != j) i = following(i);
    following(i) = following(j);
  }
};

// Moves to k every pending node in the lists of k's neighbours that is nearer
// to k. The lists are linked through scattered indices, so a walk along one is
// a chain of cache misses; walking a batch of them in lockstep keeps several
// misses in flight. The outcome does not depend on the order of the visits.
void rehome_pending(int k, const Nodes &nodes, const Mesh &mesh, const PendingLists &pending) {
  constexpr int batch = 8;
  const Vec3 vk = nodes[k];
  int owner[batch], current[batch], previous[batch];
  const int end = mesh.last(k);
  int lp = end;
  bool more = true;
  while (more) {
    int active = 0;
    while (active < batch) {
      lp = mesh.link(lp);
      const int i = mesh.node(lp);
      if (pending.nearest(i) != 0) {
        owner[active] = i;
        current[active] = pending.nearest(i);
        previous[active] = 0;
        ++active;
      }
      if (lp == end) {
        more = false;
        break;
      }
    }
    while (active > 0) {
      for (int a = 0; a < active;) {
        const int j = current[a];
        const int next = pending.following(j);
        const double d = -dot(nodes[j], vk);
        if (d < pending.distance(j)) {
          (previous[a] == 0 ? pending.nearest(owner[a]) : pending.following(previous[a])) = next;
          pending.push(k, j, d);
        } else {
          previous[a] = j;
        }
        if (next != 0) {
          current[a++] = next;
        } else {  // this list is done: its slot takes the last active one
          --active;
          owner[a] = owner[active], current[a] = current[active], previous[a] = previous[active];
        }
      }
    }
  }
}

// Without a first triangle no node is in a triangulation: LEND = 0 says so
// to the queries, which then find nothing.
int no_triangulation(int n, const Mesh &mesh, int ier) {
  for (int k = 1; k <= n; ++k) mesh.last(k) = 0;
  return ier;
}

int build(int n, const Nodes &nodes, const Mesh &mesh, const PendingLists &pending) {
  if (n < 3) return no_triangulation(n, mesh, -1);
  // The orientation test is exact: a repeated node among the first three, or
  // node 3 = -node 1, puts them on one great circle.
  int order[3];
  if (!left_of(nodes[1], nodes[2], nodes[3])) {
    order[0] = 1, order[1] = 3, order[2] = 2;
  } else if (!left_of(nodes[2], nodes[1], nodes[3])) {
    order[0] = 1, order[1] = 2, order[2] = 3;
  } else {
    return no_triangulation(n, mesh, -2);
  }
  // Counterclockwise triangle: each vertex lists its successor, then its
  // predecessor negated (all three lie on the boundary).
  for (int i = 0; i < 3; ++i) {
    const int v = order[i];
    const int first = 2 * v - 1, last = 2 * v;
    mesh.entry(first) = order[(i + 1) % 3];
    mesh.entry(last) = -order[(i + 2) % 3];
    mesh.link(first) = last;
    mesh.link(last) = first;
    mesh.last(v) = last;
  }
  mesh.free_entry() = 7;
  if (n == 3) return 0;

  // Every pending node waits in the list of the inserted node nearest to it;
  // it starts its own location there, so that each walk is short.
  for (int k = 1; k <= 3; ++k) pending.nearest(k) = 0;
  for (int k = n; k >= 4; --k) {
    const Vec3 v = nodes[k];
    const double d1 = dot(v, nodes[1]), d2 = dot(v, nodes[2]), d3 = dot(v, nodes[3]);
    if (d1 >= d2 && d1 >= d3)
      pending.push(1, k, -d1);
    else if (d2 >= d1 && d2 >= d3)
      pending.push(2, k, -d2);
    else
      pending.push(3, k, -d3);
  }

  for (int k = 4; k <= n; ++k) {
    const int ier = add_node(pending.nearest(k), k, nodes, mesh);
    if (ier != 0) return ier;
    pending.remove(pending.nearest(k), k);
    pending.nearest(k) = 0;
    rehome_pending(k, nodes, mesh, pending);
  }
  return 0;
}

}  // namespace

int add_node(int nst, int k, const Nodes &nodes, const Mesh &mesh) {
  if (k < 4) return -1;
  const Vec3 p = nodes[k];
  const Location loc = locate(nst < 1 ? k - 1 : nst, p, k - 1, nodes, mesh);
  if (loc.i1 == 0) return -2;
  auto same = [&](int l) {
    const Vec3 q = nodes[l];
    return q.x == p.x && q.y == p.y && q.z == p.z;
  };
  int flat_u = 0, flat_v = 0;
  if (loc.i3 != 0) {
    // A node equal to p lies in the closed triangle, hence is one of its
    // vertices: the location decides on exact orientations.
    for (const int l : {loc.i1, loc.i2, loc.i3})
      if (same(l)) return l;
    // p exactly on an arc of the triangle: connecting it makes a triangle of
    // zero area with that arc, which has to be swapped away whatever the
    // circumcircle test says (it may tie). On a boundary arc p splits it and
    // becomes a boundary node itself.
    // The coordinate b opposite each arc is its rounded orientation; for unit
    // vectors its error is below 1e-15, so only a smaller one can be 0.
    const int v[3] = {loc.i1, loc.i2, loc.i3};
    const double b[3] = {loc.b3, loc.b1, loc.b2};  // opposite v[i] -> v[i + 1]
    for (int i = 0; i < 3; ++i)
      if (b[i] < 1e-13 && orientation(nodes[v[i]], nodes[v[(i + 1) % 3]], p) == 0)
        flat_u = v[i], flat_v = v[(i + 1) % 3];
    // Of a counterclockwise triangle's arc u -> v, only v can list u as its
    // negated last neighbour.
    if (flat_u != 0 && mesh.entry(mesh.last(flat_v)) < 0 && mesh.node(mesh.last(flat_v)) == flat_u)
      connect_boundary(mesh, k, flat_v, flat_u);
    else
      connect_interior(mesh, k, loc.i1, loc.i2, loc.i3);
  } else {
    // Outside the boundary no node can equal p, for the same reason; the
    // visible run is compared all the same, at the cost of one pass over the
    // nodes that the connection visits anyway.
    int b = loc.i1;
    do {
      if (same(b)) return b;
      b = mesh.node(mesh.last(b));
    } while (b != loc.i1 && (loc.i1 == loc.i2 || b != mesh.node(mesh.last(loc.i2))));
    if (loc.i1 == loc.i2)
      connect_cover(mesh, k, loc.i1);
    else
      connect_boundary(mesh, k, loc.i1, loc.i2);
  }

  // Swap the arcs opposite k until each is Delaunay. io2 and io1 are
  // consecutive neighbours of k (so (k, io2, io1) is a triangle); a swap puts
  // the far node in1 between them and the two new opposite arcs are tested
  // in turn.
  const int lpf = mesh.first(k);
  int io2 = mesh.node(lpf);
  int lpo1 = mesh.link(lpf);
  int io1 = mesh.node(lpo1);
  for (;;) {
    const int lp = mesh.find(mesh.last(io1), io2);
    if (mesh.entry(lp) >= 0) {
      const int in1 = mesh.node(mesh.link(lp));
      const bool flat = (io1 == flat_u && io2 == flat_v) || (io1 == flat_v && io2 == flat_u);
      const SwapTest test = swap_test(nodes[in1], p, nodes[io1], nodes[io2]);
      if (flat ||
          (test.wanted && (test.certain || swappable(nodes[in1], p, nodes[io1], nodes[io2])))) {
        const int lp21 = swap_arc(mesh, in1, k, io1, io2);
        if (flat) flat_u = flat_v = 0;
        if (lp21 != 0) {
          io1 = in1;
          lpo1 = lp21;
          continue;
        }
      }
    }
    if (lpo1 == lpf || mesh.entry(lpo1) < 0) break;
    io2 = io1;
    lpo1 = mesh.link(lpo1);
    io1 = mesh.node(lpo1);
  }
  return 0;
}

}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int trmesh_(int *n, double *x, double *y, double *z, int *list, int *lptr, int *lend, int *lnew,
            int *near, int *next, double *dist, int *ier) {
  *ier = build(*n, Nodes{x, y, z}, Mesh{list, lptr, lend, lnew}, PendingLists{near, next, dist});
  return 0;
}

int addnod_(int *nst, int *k, double *x, double *y, double *z, int *list, int *lptr, int *lend,
            int *lnew, int *ier) {
  *ier = add_node(*nst, *k, Nodes{x, y, z}, Mesh{list, lptr, lend, lnew});
  return 0;
}

int intadd_(int *kk, int *i1, int *i2, int *i3, int *list, int *lptr, int *lend, int *lnew) {
  connect_interior(Mesh{list, lptr, lend, lnew}, *kk, *i1, *i2, *i3);
  return 0;
}

int bdyadd_(int *kk, int *i1, int *i2, int *list, int *lptr, int *lend, int *lnew) {
  connect_boundary(Mesh{list, lptr, lend, lnew}, *kk, *i1, *i2);
  return 0;
}

int covsph_(int *kk, int *n0, int *list, int *lptr, int *lend, int *lnew) {
  connect_cover(Mesh{list, lptr, lend, lnew}, *kk, *n0);
  return 0;
}

}  // extern "C"
