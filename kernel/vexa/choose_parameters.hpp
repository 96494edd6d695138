// Choice of the window cut-off m and the oversampled lengths n_t for a
// requested relative l2 error, shared by every family that grids on the
// core's window.
#pragma once

namespace vexa::detail::core {

// One request: the bandwidths N_t of a d-dimensional gridding problem with M
// nodes and the core plan flags that decide whether window values come from
// a table. error_factor scales the predicted error of the family (a family
// whose result is a sum of several core transforms, or whose own grid loses
// accuracy, asks the core for eps / error_factor).
struct ChoiceRequest {
  int d;
  const int *N;
  int M;
  double eps;
  unsigned flags;
  double error_factor = 1.0;
};

// True when the arguments are those the choice accepts: d >= 1, every N_t
// even and >= 2, M >= 0, eps finite and > 0, N non-null.
bool valid_request(const ChoiceRequest &request);

// Writes m and the d lengths n_t (even, prime factors 2, 3, 5 and 7 only,
// between 1.25 N_t and 3 N_t) of the cheapest predicted plan that reaches
// the error; returns VEXA_EPS_REACHED, or VEXA_EPS_BELOW_FLOOR with the most
// accurate parameters, or VEXA_EPS_INVALID_ARGUMENT with m and n untouched.
int choose(const ChoiceRequest &request, int *m, int *n);

// Predicted relative l2 error of the fast transform with cut-off m and
// smallest oversampling factor sigma (error law plus rounding floor).
double predicted_error(int d, int m, double sigma);

// The smallest error the choice accepts at oversampling factor sigma.
double reachable_floor(int d, double sigma);

}  // namespace vexa::detail::core
