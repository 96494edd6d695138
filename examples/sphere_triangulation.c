/* The Delaunay triangulation of points on a spherical cap: build it, read
 * its adjacency lists, count its triangles two ways, find nearest nodes and
 * delete a node.
 *
 * Every routine of the package takes its arguments by address, numbers
 * nodes and list pointers from 1 and reports errors in IER. The points lie
 * in the cap z >= 0.3, so the triangulation has a boundary: a boundary
 * node's last neighbour is stored negated. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "vexa.h"

#define NMAX 500

static double x[NMAX], y[NMAX], z[NMAX], dist[NMAX];
static int list[6 * NMAX], lptr[6 * NMAX], lend[NMAX], near[NMAX], next[NMAX];
static int ltri[6 * 2 * NMAX], boundary[NMAX];

/* Nearest nodes of random points of the cap by nearnd_ and by brute force:
 * the number of disagreements. */
static int nearest_mismatches(int n, int queries) {
  int q, k, bad = 0, start = 1;
  for (q = 0; q < queries; ++q) {
    double zq = 0.3 + 0.7 * (rand() / (RAND_MAX + 1.0));
    double phi = 6.283185307179586 * (rand() / (RAND_MAX + 1.0)), r = sqrt(1.0 - zq * zq);
    double p[3] = {r * cos(phi), r * sin(phi), zq}, arc, best = -2.0;
    int found = nearnd_(p, &start, &n, x, y, z, list, lptr, lend, &arc), nearest = 0;
    for (k = 0; k < n; ++k) {
      double c = p[0] * x[k] + p[1] * y[k] + p[2] * z[k];
      if (c > best) best = c, nearest = k + 1;
    }
    if (found != nearest) ++bad;
    start = found; /* start the next search near the last answer */
  }
  return bad;
}

/* The list of node k: LPTR(LEND(k)) points to its first neighbour, LEND(k)
 * to its last; pointer p is array element p - 1. */
static void print_neighbours(int k) {
  int lp = lend[k - 1];
  printf("LIST entries of node %d:", k);
  do {
    lp = lptr[lp - 1];
    printf(" %d", list[lp - 1]);
  } while (lp != lend[k - 1]);
  printf("%s\n", list[lend[k - 1] - 1] < 0 ? "  (boundary node: last entry negated)" : "");
}

/* Triangles from bnodes_ (2N - NB - 2) and from trlist_ must agree. */
static int count_triangles(int n, int *nb) {
  int na, nt, nt_listed, nrow = 6, ier;
  bnodes_(&n, list, lptr, lend, boundary, nb, &na, &nt);
  trlist_(&n, list, lptr, lend, &nrow, &nt_listed, ltri, &ier);
  if (ier != 0 || nt_listed != nt) {
    fprintf(stderr, "triangle counts disagree: bnodes_ %d, trlist_ %d (IER %d)\n", nt, nt_listed,
            ier);
    return -1;
  }
  return nt;
}

int main(void) {
  int n = NMAX, k, ier, lnew, nb, nt, mismatches, failures = 0;
  int victim = 7, lwk, iwk[2 * NMAX];

  /* Uniform on the cap: z uniform in [0.3, 1], longitude uniform. */
  srand(2);
  for (k = 0; k < n; ++k) {
    double zk = 0.3 + 0.7 * (rand() / (RAND_MAX + 1.0));
    double phi = 6.283185307179586 * (rand() / (RAND_MAX + 1.0)), r = sqrt(1.0 - zk * zk);
    x[k] = r * cos(phi), y[k] = r * sin(phi), z[k] = zk;
  }

  trmesh_(&n, x, y, z, list, lptr, lend, &lnew, near, next, dist, &ier);
  if (ier != 0) {
    fprintf(stderr, "trmesh_ failed: IER = %d\n", ier);
    return 1;
  }

  nt = count_triangles(n, &nb);
  print_neighbours(1);
  print_neighbours(boundary[0]); /* the first boundary node found by bnodes_ */
  printf("%d nodes: %d boundary nodes, %d triangles, %d list entries used\n", n, nb, nt, lnew - 1);
  if (nt < 0) return 1;
  mismatches = nearest_mismatches(n, 1000);
  printf("nearest node of 1000 points: %d disagreements with brute force\n", mismatches);
  failures += mismatches;

  /* Delete a node. delnod_ moves node N into the freed slot (its
   * coordinates and every reference to it) and decrements N. IWK must hold
   * LWK arcs (2 LWK integers); on return LWK is the number used. */
  lwk = NMAX;
  delnod_(&victim, &n, x, y, z, list, lptr, lend, &lnew, &lwk, iwk, &ier);
  if (ier != 0) {
    fprintf(stderr, "delnod_ failed: IER = %d\n", ier);
    return 1;
  }
  nt = count_triangles(n, &nb);
  printf("after deleting node %d (%d swaps): %d nodes, %d boundary nodes, %d triangles\n", victim,
         lwk, n, nb, nt);
  if (nt < 0) return 1;
  mismatches = nearest_mismatches(n, 1000);
  printf("nearest node of 1000 points: %d disagreements with brute force\n", mismatches);
  failures += mismatches;

  /* Errors come back in IER: the first three nodes on one great circle (the
   * equator; exact coordinates, so that the orientation tests give 0). */
  x[0] = 1.0, y[0] = 0.0, z[0] = 0.0;
  x[1] = 0.0, y[1] = 1.0, z[1] = 0.0;
  x[2] = -1.0, y[2] = 0.0, z[2] = 0.0;
  trmesh_(&n, x, y, z, list, lptr, lend, &lnew, near, next, dist, &ier);
  printf("first three nodes collinear: trmesh_ returns IER = %d\n", ier);
  if (ier != -2) ++failures;

  return failures == 0 ? 0 : 1;
}
