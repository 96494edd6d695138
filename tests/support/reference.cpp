/*
 * Evaluates the transform and its adjoint term by term, for comparison with fast results, and
 * supplies the random data and error norms for that. Both sums walk the same frequency grid
 * through for_each_frequency and take their angle from phase; they differ in the sign of the sine
 * and in which index is summed. The cost is nodes times frequencies, so the inputs have to stay
 * small.
 */
#include "reference.hpp"

#include <cmath>

namespace vexa::testing {
namespace {

constexpr long double two_pi_l = 6.283185307179586476925286766559005768L;

// Visits the centred grid in row-major order, giving linear index and k.
template <typename Visit>
void for_each_frequency(int d, const int *N, Visit visit) {
  // k counts like an odometer: the last digit advances first and, on reaching its upper bound,
  // wraps to -N/2 and carries to the left. N = 4 gives -2..1 and N = 5 gives -2..2. The wrap after
  // the final visit is harmless because index ends the loop.
  std::vector<int> k(d);
  std::size_t total = 1;
  for (int t = 0; t < d; ++t) {
    k[t] = -N[t] / 2;
    total *= static_cast<std::size_t>(N[t]);
  }
  for (std::size_t index = 0; index < total; ++index) {
    visit(index, k);
    for (int t = d - 1; t >= 0; --t) {
      if (++k[t] < N[t] - N[t] / 2) break;
      k[t] = -N[t] / 2;
    }
  }
}

long double phase(int d, const std::vector<int> &k, const double *xj) {
  // Reduce k.x modulo 1 exactly enough in long double before scaling.
  long double s = 0.0L;
  for (int t = 0; t < d; ++t) s += static_cast<long double>(k[t]) * xj[t];
  // Dropping whole turns keeps the argument of sine and cosine in one period: k = -3 and x = 0.4
  // give s = -1.2, whose floor is -2, leaving 0.8.
  s -= std::floor(s);
  return two_pi_l * s;
}

}  // namespace

std::vector<lcomplex> reference_trafo(int d, const int *N, int M, const double *x,
                                      const double *f_hat) {
  std::vector<lcomplex> out(static_cast<std::size_t>(M));
  for (int j = 0; j < M; ++j) {
    // Widening j before the multiplication keeps the offset from overflowing int.
    const double *xj = x + static_cast<std::size_t>(j) * d;
    lcomplex sum = 0.0L;
    for_each_frequency(d, N, [&](std::size_t index, const std::vector<int> &k) {
      const long double a = phase(d, k, xj);
      sum += lcomplex(f_hat[2 * index], f_hat[2 * index + 1]) * lcomplex(std::cos(a), -std::sin(a));
    });
    out[j] = sum;
  }
  return out;
}

std::vector<lcomplex> reference_adjoint(int d, const int *N, int M, const double *x,
                                        const double *f) {
  std::size_t total = 1;
  for (int t = 0; t < d; ++t) total *= static_cast<std::size_t>(N[t]);
  std::vector<lcomplex> out(total);
  for (int j = 0; j < M; ++j) {
    const double *xj = x + static_cast<std::size_t>(j) * d;
    const lcomplex value(f[2 * j], f[2 * j + 1]);
    for_each_frequency(d, N, [&](std::size_t index, const std::vector<int> &k) {
      const long double a = phase(d, k, xj);
      // Each node adds its share to every coefficient, with the conjugate of the forward factor.
      out[index] += value * lcomplex(std::cos(a), std::sin(a));
    });
  }
  return out;
}

double relative_l2_error(const double *values, const std::vector<lcomplex> &reference) {
  long double num = 0.0L, den = 0.0L;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const lcomplex diff = lcomplex(values[2 * i], values[2 * i + 1]) - reference[i];
    num += std::norm(diff);
    den += std::norm(reference[i]);
  }
  // The reference must not be all zeros, since den would be 0 and the quotient NaN or infinite.
  return static_cast<double>(std::sqrt(num / den));
}

double relative_error(const double *value, const double *exact, std::size_t count) {
  long double num = 0, den = 0;
  for (std::size_t i = 0; i < count; ++i) {
    num += static_cast<long double>(value[i] - exact[i]) * (value[i] - exact[i]);
    den += static_cast<long double>(exact[i]) * exact[i];
  }
  return static_cast<double>(std::sqrt(num / den));
}

void fill_uniform(double *values, std::size_t count, double lo, double hi, unsigned seed) {
  // The generator restarts on every call, so arrays that should differ need different seeds.
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> distribution(lo, hi);
  for (std::size_t i = 0; i < count; ++i) values[i] = distribution(generator);
}

}  // namespace vexa::testing
