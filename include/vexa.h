/*
 * vexa: fast trigonometric sums at arbitrary points.
 *
 * The public header of the library, one header per family below vexa/. It is
 * C99-clean and usable from C++. Complex arrays are fftw_complex* (two
 * doubles, real part first); sizes and indices are int, flag words unsigned
 * int. No routine validates its arguments; the _check routines are the
 * validation a caller may run.
 */
#ifndef VEXA_H
#define VEXA_H

#include "vexa/arbitrary_frequencies.h"
#include "vexa/core.h"
#include "vexa/cosine_sine.h"
#include "vexa/foundations.h"
#include "vexa/mri.h"
#include "vexa/polynomial_transform.h"
#include "vexa/rotations.h"
#include "vexa/single.h"
#include "vexa/solver.h"
#include "vexa/sparse_grid.h"
#include "vexa/sphere.h"
#include "vexa/triangulation.h"
#include "vexa/utilities.h"

#endif /* VEXA_H */
