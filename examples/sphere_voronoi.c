/* Voronoi regions of random points on the sphere: triangulate them, compute
 * the Voronoi vertices and regions with crlist_, add up the region areas
 * with areas_ and compare the total with the area of the sphere, 4 pi. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

int main(void) {
  int n = 2000, k, ier, lnew, nb, ncol = 1;
  const double pi = 3.14159265358979323846;
  double total = 0.0, smallest = 4.0 * pi, largest = 0.0;
  double *x = malloc(n * sizeof *x), *y = malloc(n * sizeof *y), *z = malloc(n * sizeof *z);
  double *dist = malloc(n * sizeof *dist);
  int *list = malloc(6 * n * sizeof *list), *lptr = malloc(6 * n * sizeof *lptr);
  int *lend = malloc(n * sizeof *lend), *near = malloc(n * sizeof *near);
  int *next = malloc(n * sizeof *next), *listc = malloc(6 * n * sizeof *listc);
  int ltri[6]; /* room for the outside triangles when there is a boundary */
  int nv = 2 * n - 4;
  double *xc = malloc(nv * sizeof *xc), *yc = malloc(nv * sizeof *yc);
  double *zc = malloc(nv * sizeof *zc), *rc = malloc(nv * sizeof *rc);

  /* Uniform points: normalised Gaussian vectors (Box-Muller). */
  srand(7);
  for (k = 0; k < n; ++k) {
    double g[3], r;
    int i;
    for (i = 0; i < 3; ++i) {
      double u = (rand() + 1.0) / (RAND_MAX + 2.0), v = (rand() + 1.0) / (RAND_MAX + 2.0);
      g[i] = sqrt(-2.0 * log(u)) * cos(2.0 * pi * v);
    }
    r = sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    x[k] = g[0] / r, y[k] = g[1] / r, z[k] = g[2] / r;
  }

  trmesh_(&n, x, y, z, list, lptr, lend, &lnew, near, next, dist, &ier);
  if (ier != 0) {
    fprintf(stderr, "trmesh_ failed: IER = %d\n", ier);
    return 1;
  }
  crlist_(&n, &ncol, x, y, z, list, lend, lptr, &lnew, ltri, listc, &nb, xc, yc, zc, rc, &ier);
  if (ier != 0) {
    fprintf(stderr, "crlist_ failed: IER = %d\n", ier);
    return 1;
  }

  /* The region of node k: LISTC over k's neighbour list, counterclockwise;
   * fan it into triangles from the node itself. */
  for (k = 1; k <= n; ++k) {
    double node[3] = {x[k - 1], y[k - 1], z[k - 1]}, area = 0.0;
    int end = lend[k - 1], lp = end;
    do {
      int v = listc[lp - 1] - 1, w;
      double a[3], b[3];
      lp = lptr[lp - 1];
      w = listc[lp - 1] - 1;
      a[0] = xc[v], a[1] = yc[v], a[2] = zc[v];
      b[0] = xc[w], b[1] = yc[w], b[2] = zc[w];
      area += areas_(node, a, b);
    } while (lp != end);
    total += area;
    if (area < smallest) smallest = area;
    if (area > largest) largest = area;
  }

  printf("nodes %d, triangles %d, boundary nodes %d\n", n, (lnew - 1) / 3, nb);
  printf("region areas: smallest %.4e, largest %.4e, mean %.4e\n", smallest, largest, total / n);
  printf("sum of region areas %.15f, 4 pi %.15f, difference %.2e\n", total, 4.0 * pi,
         total - 4.0 * pi);

  free(x), free(y), free(z), free(dist), free(list), free(lptr), free(lend), free(near);
  free(next), free(listc), free(xc), free(yc), free(zc), free(rc);
  return fabs(total - 4.0 * pi) < 1e-9 ? 0 : 1;
}
