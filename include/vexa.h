/*
 * vexa: fast trigonometric sums at arbitrary points.
 *
 * The one public header of the library. It is C99-clean and usable from C++.
 * Complex arrays are fftw_complex* (two doubles, real part first); sizes and
 * indices are int, flag words unsigned int. No routine validates its
 * arguments; the _check routines are the validation a caller may run.
 */
#ifndef VEXA_H
#define VEXA_H

#include <stddef.h>
#include <stdint.h>
#include <fftw3.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VEXA_API
#else
#define VEXA_API __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------------ */
/* Foundations: memory, failure reporting, version, timing, number helpers   */
/* ------------------------------------------------------------------------ */

/* Replaceable allocation hooks, null by default. Set them before the first
 * call that allocates; a block must be released through the path that made it. */
VEXA_API extern void *(*vexa_malloc_hook)(size_t n);
VEXA_API extern void (*vexa_free_hook)(void *p);
VEXA_API extern void (*vexa_die_hook)(const char *message);

/* 1/sqrt(pi). */
VEXA_API extern const double KSQRTPII;

VEXA_API void *vexa_malloc(size_t n);
VEXA_API void vexa_free(void *p);
VEXA_API void vexa_die(const char *s);
VEXA_API void vexa_assertion_failed(const char *condition, int line, const char *file);

VEXA_API void vexa_get_version(int *major, int *minor, int *patch);
VEXA_API int vexa_get_num_threads(void);
VEXA_API double vexa_clock_gettime_seconds(void);
VEXA_API double vexa_elapsed_seconds(uint64_t t1, uint64_t t0);

VEXA_API int vexa_next_power_of_2(int x);
VEXA_API void vexa_next_power_of_2_exp(int N, int *N2, int *t);
VEXA_API void vexa_next_power_of_2_exp_int(int N, int *N2, int *t);
VEXA_API int vexa_log2i(int m);
VEXA_API int vexa_exp2i(int k);
VEXA_API double vexa_prod_real(double *vec, int d);
VEXA_API double vexa_bessel_i0(double x);

/* Property codes of vexa_float_property (IEEE double precision values). */
#define PROP_SAFE_MINIMUM 1
#define PROP_RADIX 2
#define PROP_PRECISION 3
#define PROP_MANTISSA_DIGITS 4
#define PROP_ROUNDING 5
#define PROP_MIN_EXPONENT 6
#define PROP_UNDERFLOW_THRESHOLD 7
#define PROP_MAX_EXPONENT 8
#define PROP_OVERFLOW_THRESHOLD 9
VEXA_API double vexa_float_property(int property);

/* The header that begins every plan record. The solvers drive any transform
 * through it: they swap their own vectors into f_hat and f around each call
 * of trafo_op / adjoint_op. */
typedef struct {
  int N_total;
  int M_total;
  fftw_complex *f_hat;
  fftw_complex *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_complex;

typedef struct {
  int N_total;
  int M_total;
  double *f_hat;
  double *f;
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);
} matvec_plan_double;

/* ------------------------------------------------------------------------ */
/* Core non-uniform transform                                                */
/* ------------------------------------------------------------------------ */

/* Plan flags, shared by every module where a bit means the same. */
#define PRE_PHI_HUT (1U << 0)
#define FG_PSI (1U << 1)
#define PRE_LIN_PSI (1U << 2)
#define PRE_FG_PSI (1U << 3)
#define PRE_PSI (1U << 4)
#define PRE_FULL_PSI (1U << 5)
#define ALLOC_X (1U << 6)
#define ALLOC_F_HAT (1U << 7)
#define ALLOC_F (1U << 8)
#define OUT_OF_PLACE_FFT (1U << 9)
#define CREATE_FFT_PLAN (1U << 10)
#define SORT_NODES (1U << 11)
#define BLOCKWISE_ADJOINT (1U << 12)

typedef struct {
  /* header */
  int N_total;             /* number of frequencies, product of N[t] */
  int M_total;             /* number of nodes */
  fftw_complex *f_hat;     /* N_total coefficients, row-major, last index fastest */
  fftw_complex *f;         /* M_total samples */
  void (*trafo_op)(void *plan);
  void (*adjoint_op)(void *plan);

  int d;                   /* dimension */
  int *N;                  /* bandwidths, d entries */
  double *sigma;           /* oversampling factors n[t] / N[t] */
  int *n;                  /* oversampled FFT lengths */
  int n_total;             /* product of n[t] */
  int m;                   /* window cut-off: 2m+2 grid points per dimension */
  double *b;               /* window shape parameters */
  int K;                   /* intervals of the PRE_LIN_PSI table */
  unsigned int flags;      /* plan flags */
  unsigned int fft_flags;  /* FFTW planner flags */
  double *x;               /* nodes, x[j*d + t] in [-0.5, 0.5) */
  fftw_plan fft_forward_plan;
  fftw_plan fft_backward_plan;
  double **deconv_factors; /* PRE_PHI_HUT: 1/phi_hat per dimension */
  double *psi;             /* window table of the chosen precomputation */
  int *psi_grid_index;     /* PRE_FULL_PSI: grid indices */
  int *psi_node_count;     /* PRE_FULL_PSI: support points per node */
  fftw_complex *g;         /* grid read by the window step (points into grid_b) */
  fftw_complex *g_hat;     /* grid written by the deconvolution step (grid_a) */
  fftw_complex *grid_a;
  fftw_complex *grid_b;
  int *sorted_index;       /* SORT_NODES: M pairs (grid-cell key, node index) */
} vexa_plan;

VEXA_API void vexa_init_1d(vexa_plan *plan, int N0, int M);
VEXA_API void vexa_init_2d(vexa_plan *plan, int N0, int N1, int M);
VEXA_API void vexa_init_3d(vexa_plan *plan, int N0, int N1, int N2, int M);
VEXA_API void vexa_init(vexa_plan *plan, int d, int *N, int M);
VEXA_API void vexa_init_guru(vexa_plan *plan, int d, int *N, int M, int *n, int m,
                             unsigned int flags, unsigned int fft_flags);
VEXA_API void vexa_init_lin(vexa_plan *plan, int d, int *N, int M, int *n, int m, int K,
                            unsigned int flags, unsigned int fft_flags);
VEXA_API int vexa_m2K(int m);
VEXA_API const char *vexa_check(vexa_plan *plan);
VEXA_API void vexa_finalize(vexa_plan *plan);

VEXA_API const char *vexa_get_window_name(void);

VEXA_API void vexa_trafo_direct(vexa_plan *plan);
VEXA_API void vexa_adjoint_direct(vexa_plan *plan);

VEXA_API void vexa_trafo(vexa_plan *plan);
VEXA_API void vexa_adjoint(vexa_plan *plan);


/* ------------------------------------------------------------------------ */
/* Core transform: further declarations                                      */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Cosine transform (melv_) and sine transform (dorn_)                       */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Arbitrary frequencies (quib_)                                             */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Sparse-grid transform (hyle_)                                             */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* MRI field-inhomogeneity operators (mri_inh_)                              */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Associated Legendre recurrences                                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Fast polynomial transform (fpt_)                                          */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Spherical Fourier transform (sfera_)                                      */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Wigner-d recurrences                                                      */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* SO(3) Fourier transform (gyra_)                                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Iterative solvers (solver_)                                               */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Vector kernels, norms, printing and random data                           */
/* ------------------------------------------------------------------------ */



/* ------------------------------------------------------------------------ */
/* Damping factors, quadrature weights and special functions                 */
/* ------------------------------------------------------------------------ */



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
VEXA_API int scoord_(double *px, double *py, double *pz, double *plat, double *plon,
                     double *pnrm);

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
                     int *lptr, int *lnew, int *ltri, int *listc, int *nb, double *xc,
                     double *yc, double *zc, double *rc, int *ier);
VEXA_API int bnodes_(int *n, int *list, int *lptr, int *lend, int *nodes, int *nb, int *na,
                     int *nt);
VEXA_API int trlist_(int *n, int *list, int *lptr, int *lend, int *nrow, int *nt, int *ltri,
                     int *ier);
VEXA_API int intrsc_(double *p1, double *p2, double *cn, double *p, int *ier);
VEXA_API int inside_(double *p, int *lv, double *xv, double *yv, double *zv, int *nv,
                     int *listv, int *ier);
VEXA_API int delnb_(int *n0, int *nb, int *n, int *list, int *lptr, int *lend, int *lnew,
                    int *lph);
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

#endif /* VEXA_H */
