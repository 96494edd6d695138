// List primitives, the arc swap, the two geometric predicates and the
// Wichmann-Hill generator of the spherical triangulation.
#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {

int swap_arc(const Mesh &mesh, int in1, int in2, int io1, int io2) {
  if (mesh.find_neighbour(in1, in2) != 0) return 0;

  // io2 follows in2 in io1's list: unlink it and reuse its entry for in2 in
  // in1's list, after io1.
  int lp = mesh.find(mesh.last(io1), in2);
  int freed = mesh.link(lp);
  mesh.link(lp) = mesh.link(freed);
  if (mesh.last(io1) == freed) mesh.last(io1) = lp;
  lp = mesh.find(mesh.last(in1), io1);
  mesh.entry(freed) = in2;
  mesh.link(freed) = mesh.link(lp);
  mesh.link(lp) = freed;

  // Likewise io1 follows in1 in io2's list; its entry becomes in1 in in2's
  // list, after io2.
  lp = mesh.find(mesh.last(io2), in1);
  freed = mesh.link(lp);
  mesh.link(lp) = mesh.link(freed);
  if (mesh.last(io2) == freed) mesh.last(io2) = lp;
  lp = mesh.find(mesh.last(in2), io2);
  mesh.entry(freed) = in1;
  mesh.link(freed) = mesh.link(lp);
  mesh.link(lp) = freed;
  return freed;
}

double machine_epsilon() {
  static const double eps = [] {
    double e = 1.0, sum;
    do {
      e *= 0.5;
      double s = 1.0 + e;
      sum = store_(&s);
    } while (sum > 1.0);
    return 2.0 * e;
  }();
  return eps;
}

}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" {

int left_(double *x1, double *y1, double *z1, double *x2, double *y2, double *z2, double *x0,
          double *y0, double *z0) {
  return left_of({*x1, *y1, *z1}, {*x2, *y2, *z2}, {*x0, *y0, *z0}) ? 1 : 0;
}

int swptst_(int *in1, int *in2, int *io1, int *io2, double *x, double *y, double *z) {
  const Nodes nodes{x, y, z};
  return swap_wanted(nodes[*in1], nodes[*in2], nodes[*io1], nodes[*io2]) ? 1 : 0;
}

int insert_(int *k, int *lp, int *list, int *lptr, int *lnew) {
  const Mesh mesh{list, lptr, nullptr, lnew};
  mesh.insert_after(*lp, *k);
  return 0;
}

int lstptr_(int *lpl, int *nb, int *list, int *lptr) {
  const Mesh mesh{list, lptr, nullptr, nullptr};
  return mesh.find(*lpl, *nb);
}

int nbcnt_(int *lpl, int *lptr) {
  const Mesh mesh{nullptr, lptr, nullptr, nullptr};
  return mesh.count(*lpl);
}

int swap_(int *in1, int *in2, int *io1, int *io2, int *list, int *lptr, int *lend, int *lp21) {
  const Mesh mesh{list, lptr, lend, nullptr};
  *lp21 = swap_arc(mesh, *in1, *in2, *io1, *io2);
  return 0;
}

double store_(double *x) {
  // The volatile round trip rounds extended-precision intermediates to double.
  volatile double stored = *x;
  return stored;
}

int jrand_(int *n, int *ix, int *iy, int *iz) {
  *ix = (171 * *ix) % 30269;
  *iy = (172 * *iy) % 30307;
  *iz = (170 * *iz) % 30323;
  const double u = *ix / 30269.0 + *iy / 30307.0 + *iz / 30323.0;
  const double frac = u - static_cast<int>(u);
  return static_cast<int>(*n * frac) + 1;
}

}  // extern "C"
