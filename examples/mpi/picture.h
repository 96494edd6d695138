/* The demo's phantom, noise and pictures, reachable from C. */
#ifndef VEXA_EXAMPLE_PICTURE_H
#define VEXA_EXAMPLE_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* size x size pixels of the demo's head phantom, row-major. */
void picture_phantom(int size, double *pixels);

/* Values first ... first + count - 1 of the demo's noise sequence (normal,
 * standard deviation sigma, the demo's fixed seed): a rank that holds the
 * samples from j0 on takes the values from 2 j0 on. */
void picture_noise(double sigma, long first, long count, double *values);

/* Writes values (width x height, mapped from [lo, hi] to grey) as
 * folder/name, creating the folder. Returns 0 on success. */
int picture_write_grey(const char *folder, const char *name, const double *values, int width,
                       int height, double lo, double hi);

#ifdef __cplusplus
}
#endif

#endif
