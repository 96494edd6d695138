// Swap passes over a set of arcs until every one of them is Delaunay.
#include "mesh.hpp"
#include "vexa.h"

namespace vexa::detail::sphere {

int optimise(const Nodes &nodes, const Mesh &mesh, int na, int &nit, int *iwk) {
  if (na < 0 || nit < 1) {
    nit = 0;
    return 2;
  }
  if (na == 0) {
    nit = 0;
    return 0;
  }
  const int passes = nit;
  for (int pass = 1; pass <= passes; ++pass) {
    bool swapped = false;
    for (int i = 0; i < na; ++i) {
      int *arc = iwk + 2 * i;
      const int io1 = arc[0], io2 = arc[1];
      const int lp2 = mesh.find_neighbour(io1, io2);
      if (lp2 == 0) {
        nit = pass;
        return 3;
      }
      // A boundary arc has a single triangle: one of its ends lists the
      // other as its negated last neighbour.
      const int lp1 = mesh.find_neighbour(io2, io1);
      if (lp1 == 0) {
        nit = pass;
        return 3;
      }
      if (mesh.entry(lp2) < 0 || mesh.entry(lp1) < 0) continue;
      const int in1 = mesh.node(mesh.link(lp2));  // left of io1 -> io2
      const int in2 = mesh.node(mesh.link(lp1));  // right of it
      const SwapTest test = swap_test(nodes[in1], nodes[in2], nodes[io1], nodes[io2]);
      if (!test.wanted ||
          (!test.certain && !swappable(nodes[in1], nodes[in2], nodes[io1], nodes[io2])))
        continue;
      if (swap_arc(mesh, in1, in2, io1, io2) == 0) {
        nit = pass;
        return 4;
      }
      arc[0] = in1;
      arc[1] = in2;
      swapped = true;
    }
    if (!swapped) {
      nit = pass;
      return 0;
    }
  }
  nit = passes;
  return 1;
}

}  // namespace vexa::detail::sphere

using namespace vexa::detail::sphere;

extern "C" int optim_(double *x, double *y, double *z, int *na, int *list, int *lptr, int *lend,
                      int *nit, int *iwk, int *ier) {
  *ier = optimise(Nodes{x, y, z}, Mesh{list, lptr, lend, nullptr}, *na, *nit, iwk);
  return 0;
}
