// Four-lane vectors of doubles for the interleaved complex loops: a lane4
// holds two complex values (re, im, re, im), or their duplicated weights.
#pragma once

#include <cstring>

namespace vexa::detail {

// Four doubles: two complex grid values, or their weights. With AVX this is
// one 256-bit vector register; without it, a plain array with element-wise
// operators (a vector type of that width would change the calling
// convention of these helpers, which GCC warns about).
#if defined(__AVX__)
typedef double lane4 __attribute__((vector_size(32)));
#else
struct lane4 {
  double v[4];
  double operator[](int i) const { return v[i]; }
};

inline lane4 operator+(const lane4 &a, const lane4 &b) {
  return lane4{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]};
}
inline lane4 operator*(const lane4 &a, const lane4 &b) {
  return lane4{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]};
}
inline lane4 &operator+=(lane4 &a, const lane4 &b) {
  for (int i = 0; i < 4; ++i) a.v[i] += b.v[i];
  return a;
}
#endif

inline lane4 load4(const double *p) {
  lane4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(double *p, const lane4 &v) {
  std::memcpy(p, &v, sizeof v);
}

inline lane4 splat4(double a) {
  return lane4{a, a, a, a};
}

// The complex sum of the two values a lane4 holds.
inline double lane_re(const lane4 &v) {
  return v[0] + v[2];
}
inline double lane_im(const lane4 &v) {
  return v[1] + v[3];
}

}  // namespace vexa::detail
