/*
 * vexa/triangulation.h: the spherical Delaunay triangulation.
 * Included by vexa.h; includes what it needs, so it also stands alone.
 */
#ifndef VEXA_TRIANGULATION_H
#define VEXA_TRIANGULATION_H

#include "foundations.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Spherical Delaunay triangulation (arguments by address, 1-based indices)  */
/* ------------------------------------------------------------------------ */

/* Nodes are unit vectors X(k), Y(k), Z(k), k = 1..N. The triangulation is
 * stored as adjacency lists: LIST holds neighbour indices, LPTR links each
 * entry to the next one of the same node (counterclockwise seen from outside
 * the sphere), LEND(k) points to the last neighbour of node k and LNEW to the
 * first free entry. A boundary node has its last neighbour negated. LIST and
 * LPTR need 6N - 12 entries. Every pointer and index is 1-based, every
 * argument is passed by address, errors are returned in IER (0 = success).
 * The point-location generator keeps its seeds between calls, so no routine
 * of this family may run concurrently with another. */

/* Construction. */
VEXA_API int trmesh_(int *n, double *x, double *y, double *z, int *list, int *lptr, int *lend,
                     int *lnew, int *near, int *next, double *dist, int *ier);
VEXA_API int addnod_(int *nst, int *k, double *x, double *y, double *z, int *list, int *lptr,
                     int *lend, int *lnew, int *ier);
VEXA_API int intadd_(int *kk, int *i1, int *i2, int *i3, int *list, int *lptr, int *lend,
                     int *lnew);
VEXA_API int bdyadd_(int *kk, int *i1, int *i2, int *list, int *lptr, int *lend, int *lnew);
VEXA_API int covsph_(int *kk, int *n0, int *list, int *lptr, int *lend, int *lnew);
VEXA_API int trfind_(int *nst, double *p, int *n, double *x, double *y, double *z, int *list,
                     int *lptr, int *lend, double *b1, double *b2, double *b3, int *i1, int *i2,
                     int *i3);
/* Replaces the diagonal io1-io2 of a quadrilateral by in1-in2; in1 lies left
 * of io1->io2 and in2 right of it. LP21 = 0 when in1 and in2 are adjacent. */
VEXA_API int swap_(int *in1, int *in2, int *io1, int *io2, int *list, int *lptr, int *lend,
                   int *lp21);
/* 1 when the diagonal io1-io2 should be replaced by in1-in2 (same layout as
 * swap_): the Delaunay empty-circumcircle test, strict. */
VEXA_API int swptst_(int *in1, int *in2, int *io1, int *io2, double *x, double *y, double *z);
VEXA_API int optim_(double *x, double *y, double *z, int *na, int *list, int *lptr, int *lend,
                    int *nit, int *iwk, int *ier);
VEXA_API int left_(double *x1, double *y1, double *z1, double *x2, double *y2, double *z2,
                   double *x0, double *y0, double *z0);
VEXA_API int insert_(int *k, int *lp, int *list, int *lptr, int *lnew);
VEXA_API int lstptr_(int *lpl, int *nb, int *list, int *lptr);
VEXA_API int nbcnt_(int *lpl, int *lptr);
VEXA_API int jrand_(int *n, int *ix, int *iy, int *iz);
VEXA_API double store_(double *x);
VEXA_API int trans_(int *n, double *rlat, double *rlon, double *x, double *y, double *z);
VEXA_API int scoord_(double *px, double *py, double *pz, double *plat, double *plon, double *pnrm);

/* Queries and derived structures. */
VEXA_API int nearnd_(double *p, int *ist, int *n, double *x, double *y, double *z, int *list,
                     int *lptr, int *lend, double *al);
VEXA_API int getnp_(double *x, double *y, double *z, int *list, int *lptr, int *lend, int *l,
                    int *npts, double *df, int *ier);
VEXA_API int circum_(double *v1, double *v2, double *v3, double *c, int *ier);
VEXA_API double areas_(double *v1, double *v2, double *v3);
/* Voronoi vertices XC, YC, ZC, RC (2N - 4 each) and, through LISTC (one entry
 * per LIST entry, 6N - 12), the vertices of every node's region. With a
 * boundary the outside is covered by NB - 2 triangles (LTRI, 6 x NCOL) whose
 * arcs are added to LIST and LPTR, so that every node's list closes (the
 * lists then describe that covering of the sphere, not the bounded
 * triangulation). */
VEXA_API int crlist_(int *n, int *ncol, double *x, double *y, double *z, int *list, int *lend,
                     int *lptr, int *lnew, int *ltri, int *listc, int *nb, double *xc, double *yc,
                     double *zc, double *rc, int *ier);
VEXA_API int bnodes_(int *n, int *list, int *lptr, int *lend, int *nodes, int *nb, int *na,
                     int *nt);
VEXA_API int trlist_(int *n, int *list, int *lptr, int *lend, int *nrow, int *nt, int *ltri,
                     int *ier);
VEXA_API int intrsc_(double *p1, double *p2, double *cn, double *p, int *ier);
VEXA_API int inside_(double *p, int *lv, double *xv, double *yv, double *zv, int *nv, int *listv,
                     int *ier);
VEXA_API int delnb_(int *n0, int *nb, int *n, int *list, int *lptr, int *lend, int *lnew, int *lph);
VEXA_API int delarc_(int *n, int *io1, int *io2, int *list, int *lptr, int *lend, int *lnew,
                     int *ier);
/* On success LWK is the number of new arcs left in IWK (2 x LWK). */
VEXA_API int delnod_(int *k, int *n, double *x, double *y, double *z, int *list, int *lptr,
                     int *lend, int *lnew, int *lwk, int *iwk, int *ier);
/* LWK returns the number of arcs that crossed IN1-IN2; IWK then holds the
 * new arcs other than IN1-IN2 (LWK - 1 of them). */
VEXA_API int edge_(int *in1, int *in2, double *x, double *y, double *z, int *lwk, int *iwk,
                   int *list, int *lptr, int *lend, int *ier);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_TRIANGULATION_H */
