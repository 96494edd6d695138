// Window rows from a per-plan polynomial fit instead of the window formula.
//
// For a node with a = n x - u in [m, m+1) (u = floor(n x) - m), row entry i
// is phi at the grid distance a - i = (m - i) + f with f = n x - floor(n x)
// in [0, 1). As a function of f each entry is a smooth (entire) function on
// one unit interval, so a polynomial of moderate degree in y = 2f - 1
// reproduces it to rounding:
//   w[i] = sum_k c[k][i] y^k.
// The coefficients come from Chebyshev interpolation of the formula in long
// double, converted to monomials; the degree is the smallest for which the
// fit, evaluated in double, stays within a few units in the last place of
// the row's largest value at a set of check points. A plan whose window
// needs more than the largest degree (none of the usual ones) keeps the
// formula (valid() is false).
//
// The window is even, so the row is symmetric: w[L-1-i](y) = w[i](-y) with
// L = 2m+2 (entry L-1-i sits at distance -(m - i + 1 - f)). Only the first
// half is fitted; the coefficients of entry L-1-i are those of entry i with
// the odd powers negated. A row is evaluated by Horner's rule for all its
// entries at once (the entries are the vector lanes). Evaluating the even
// and odd parts once per pair would halve the Horner steps, but the tables
// are written at memory speed, and the reversed, masked stores of the
// mirrored half measured slower than the plain row.
//
// A fit may carry one extra entry at each end (i = -1 and i = L, the same
// symmetry): the real-grid transforms centre their window on the nearest
// grid point and read entries 0 ... L-1, or, mirrored, L-2 ... -1.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

#include "util/dispatch.hpp"
#include "util/semicircle.hpp"
#include "util/window.hpp"

namespace vexa::detail {

class WindowFit {
 public:
  static constexpr int max_length = 64;  // row lengths up to 64 (m = 31, or 30 extended)
  static constexpr int max_degree = 31;
  static constexpr int lanes = 8;  // entries padded to a multiple of this
  // Accepted error of the fit, relative to the row's largest value.
  static constexpr double tolerance = 4.0 * 2.220446049250313e-16;

  // The Kaiser-Bessel window of shape b to rounding; extra = 1 adds the
  // entries -1 and L (see above).
  explicit WindowFit(int m, double b, int extra = 0)
      : m_(m), L_(2 * m + 2), extra_(extra), count_(L_ + 2 * extra), half_(count_ / 2), b_(b) {
    // Degrees below 11 reach rounding for no usual window; start there.
    search(11);
  }

  // The semicircle window of shape beta on the 2m+2 points (half width
  // m + 1), to the given accuracy relative to the row's largest value: a
  // tolerance plan fits its window no closer than its error needs, and the
  // degree falls with the accuracy. Not below rounding, nor below exp(-beta),
  // the window's value at the ends of its support, where the square root
  // keeps polynomials from converging (the window's own error is of that
  // size).
  struct Semicircle {
    double beta;
    double accuracy;
  };
  WindowFit(int m, Semicircle shape)
      : m_(m),
        L_(2 * m + 2),
        extra_(0),
        count_(L_),
        half_(count_ / 2),
        b_(shape.beta),
        semicircle_(true),
        tolerance_(std::fmax(std::fmax(shape.accuracy, tolerance), std::exp(-shape.beta))) {
    search(2);
    split_parities();
  }

  // Whether rows4_symmetric applies: a semicircle fit of 8 to 16 entries
  // on a target with 512-bit vectors.
  bool symmetric() const { return symmetric_; }

  // rows4 for a symmetric fit, from the even and odd parts of the first
  // half, w[i] = E_i(y^2) + y O_i(y^2) and w[L-1-i] = E_i - y O_i: one vector
  // of coefficients per Horner step instead of two, at half the steps. (At
  // run time this pays; a table written at memory speed gains nothing.)
  void rows4_symmetric(double *const *w, const double *f) const {
#if defined(__AVX512F__)
    const __mmask8 first_half = static_cast<__mmask8>((1u << half_) - 1u);
    const __mmask8 second_half = static_cast<__mmask8>(0xFFu & ~((1u << (8 - half_)) - 1u));
    const __m512i reversed = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    __m512d y[4], z[4], even[4], odd[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      y[r] = _mm512_set1_pd(2.0 * f[r] - 1.0);
      z[r] = _mm512_mul_pd(y[r], y[r]);
      even[r] = _mm512_loadu_pd(even_ + 8 * even_terms_ - 8);
      odd[r] = odd_terms_ ? _mm512_loadu_pd(odd_ + 8 * odd_terms_ - 8) : _mm512_setzero_pd();
    }
    // Both parts in one loop: eight independent chains keep the
    // multiply-add units busy (even_terms_ is odd_terms_ or one more).
    int j = even_terms_ - 2;
    if (even_terms_ > odd_terms_ && j >= 0) {
      const __m512d c = _mm512_loadu_pd(even_ + 8 * j);
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) even[r] = _mm512_fmadd_pd(even[r], z[r], c);
      --j;
    }
    for (; j >= 0; --j) {
      const __m512d ce = _mm512_loadu_pd(even_ + 8 * j), co = _mm512_loadu_pd(odd_ + 8 * j);
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) {
        even[r] = _mm512_fmadd_pd(even[r], z[r], ce);
        odd[r] = _mm512_fmadd_pd(odd[r], z[r], co);
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      _mm512_mask_storeu_pd(w[r], first_half, _mm512_fmadd_pd(y[r], odd[r], even[r]));
      // Lane i of the reversed vector is entry L-1-(7-i) = L-8+i.
      _mm512_mask_storeu_pd(
          w[r] + (L_ - 8), second_half,
          _mm512_maskz_permutexvar_pd(0xFF, reversed, _mm512_fnmadd_pd(y[r], odd[r], even[r])));
    }
#else
    rows4(w, f);
#endif
  }

  bool valid() const {
    return valid_;
  }
  int degree() const {
    return degree_;
  }
  // Entries of a row: 2m+2, or 2m+4 with the extra ones.
  int length() const {
    return count_;
  }

  // Row for f = n x - floor(n x): length() values into w.
  void row(double *w, double f) const {
    const double y = 2.0 * f - 1.0;
    double acc[max_length];
    const double *top = c_ + static_cast<std::size_t>(degree_) * stride_;
    for (int i = 0; i < stride_; ++i) acc[i] = top[i];
    for (int k = degree_ - 1; k >= 0; --k) {
      const double *ck = c_ + static_cast<std::size_t>(k) * stride_;
      for (int i = 0; i < stride_; ++i) acc[i] = horner_step(acc[i], y, ck[i]);
    }
    for (int i = 0; i < count_; ++i) w[i] = acc[i];
  }

  // Rows of four nodes at once (independent Horner chains keep the
  // multiply-add units busy): w[r] receives the row for f[r].
  void rows4(double *const *w, const double *f) const {
    with_constant<1, 4>(
        stride_ / lanes, [&](auto v) { rows4_fixed<lanes *decltype(v)::value>(w, f); },
        [&] {
          for (int r = 0; r < 4; ++r) row(w[r], f[r]);
        });
  }

  // Largest deviation from the formula (in long double) at check points
  // spread over [0, 1), and close to both ends where the semicircle's square
  // root sits, relative to each row's largest value.
  double max_error() const {
    constexpr int spread = 41;
    constexpr double ends[] = {0.0, 1e-6, 1e-3, 1.0 - 1e-3, 1.0 - 1e-6, 1.0 - 1e-12};
    constexpr int checks = spread + 6;
    double worst = 0.0;
    double w[4][max_length];
    double *rows[4] = {w[0], w[1], w[2], w[3]};
    for (int s = 0; s < checks; ++s) {
      const double f = s < spread ? (s + 0.5) / spread : ends[s - spread];
      // Through the four-row code, whose rounding the transform tables get.
      const double fs[4] = {f, f, f, f};
      rows4(rows, fs);
      long double peak = 0.0L, error = 0.0L;
      for (int e = 0; e < count_; ++e) {
        const long double exact = formula(static_cast<long double>(m_ + extra_ - e) + f);
        peak = std::fmax(peak, std::fabs(exact));
        error = std::fmax(error, std::fabs(exact - static_cast<long double>(w[0][e])));
      }
      worst = std::fmax(worst, static_cast<double>(error / peak));
    }
    return worst;
  }

 private:
  // The even and odd coefficients of the first half, 8 lanes per term, for
  // rows4_symmetric.
  void split_parities() {
#if defined(__AVX512F__)
    if (!valid_ || extra_ != 0 || half_ > 8 || L_ < 8) return;
    even_terms_ = degree_ / 2 + 1;
    odd_terms_ = (degree_ + 1) / 2;
    for (int k = 0; k <= degree_; ++k) {
      double *to = (k % 2 ? odd_ : even_) + 8 * (k / 2);
      for (int h = 0; h < 8; ++h)
        to[h] = h < half_ ? c_[static_cast<std::size_t>(k) * stride_ + h] : 0.0;
    }
    symmetric_ = true;
#endif
  }

  // The lowest degree from `lowest` on whose fit stays within the
  // tolerance; none (valid() false) up to max_degree.
  void search(int lowest) {
    stride_ = (count_ + lanes - 1) / lanes * lanes;
    if (count_ > max_length || m_ < 0) return;
    for (int degree = lowest; degree <= max_degree; ++degree) {
      fit(degree);
      if (max_error() <= tolerance_) {
        valid_ = true;
        return;
      }
    }
  }

  // With the padded row length S known at compile time the accumulators of
  // the four rows stay in vector registers.
  template <int S>
  void rows4_fixed(double *const *w, const double *f) const {
#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
#if defined(__AVX512F__)
    typedef __m512d reg;
    constexpr int W = 8;
    auto load = [](const double *p) { return _mm512_loadu_pd(p); };
    auto store = [](double *p, reg v) { _mm512_storeu_pd(p, v); };
    auto splat = [](double a) { return _mm512_set1_pd(a); };
    auto fma = [](reg a, reg b, reg c) { return _mm512_fmadd_pd(a, b, c); };
#else
    typedef __m256d reg;
    constexpr int W = 4;
    auto load = [](const double *p) { return _mm256_loadu_pd(p); };
    auto store = [](double *p, reg v) { _mm256_storeu_pd(p, v); };
    auto splat = [](double a) { return _mm256_set1_pd(a); };
    auto fma = [](reg a, reg b, reg c) { return _mm256_fmadd_pd(a, b, c); };
#endif
    constexpr int V = S / W;
    reg acc[4][V], y[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) y[r] = splat(2.0 * f[r] - 1.0);
    const double *top = c_ + static_cast<std::size_t>(degree_) * S;
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      const reg c = load(top + W * v);
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) acc[r][v] = c;
    }
    for (int k = degree_ - 1; k >= 0; --k) {
      const double *ck = c_ + static_cast<std::size_t>(k) * S;
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) {
        const reg c = load(ck + W * v);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) acc[r][v] = fma(acc[r][v], y[r], c);
      }
    }
    // The last, partial vector of a row goes out through a masked store (a
    // copy loop of runtime length here compiles to a slow string move).
    const int whole = count_ / W;
    const int rest = count_ - W * whole;
#if defined(__AVX512F__)
    const __mmask8 tail_mask = static_cast<__mmask8>((1u << rest) - 1u);
    auto store_tail = [&](double *p, reg v) { _mm512_mask_storeu_pd(p, tail_mask, v); };
#else
    const __m256i tail_mask =
        _mm256_setr_epi64x(rest > 0 ? -1 : 0, rest > 1 ? -1 : 0, rest > 2 ? -1 : 0, 0);
    auto store_tail = [&](double *p, reg v) { _mm256_maskstore_pd(p, tail_mask, v); };
#endif
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) {
        if (v < whole)
          store(w[r] + W * v, acc[r][v]);
        else if (v == whole && rest > 0)
          store_tail(w[r] + W * v, acc[r][v]);
      }
    }
#else
    for (int r = 0; r < 4; ++r) row(w[r], f[r]);
#endif
  }

  // One Horner step: a fused multiply-add where the target has one (as the
  // vector code), else a multiplication and an addition.
  static double horner_step(double acc, double y, double c) {
#if defined(__FMA__)
    return std::fma(acc, y, c);
#else
    return acc * y + c;
#endif
  }

  // The window at grid distance v, in long double.
  long double formula(long double v) const {
    if (semicircle_)
      return semicircle_value(v, static_cast<long double>(m_) + 1.0L, static_cast<long double>(b_));
    const long double pi_l = std::numbers::pi_v<long double>;
    const long double z = static_cast<long double>(m_) * m_ - v * v;
    const long double b = b_;
    if (z > 0.0L) {
      const long double r = std::sqrt(z);
      return std::sinh(b * r) / (r * pi_l);
    }
    if (z < 0.0L) {
      const long double r = std::sqrt(-z);
      return std::sin(b * r) / (r * pi_l);
    }
    return b / pi_l;
  }

  // Chebyshev interpolation of every entry of the first half at degree+1
  // points, then the change to the monomial basis in y. Coefficient k of
  // entry e is stored at c_[k stride_ + e]; the mirrored entry
  // count - 1 - h of the fitted entry h has the coefficients (-1)^k c_k.
  void fit(int degree) {
    degree_ = degree;
    const int points = degree + 1;
    const long double pi_l = std::numbers::pi_v<long double>;
    long double nodes[max_degree + 1], values[max_degree + 1];
    // cosines[k][q] = T_k(nodes[q]) = cos(pi k (q + 1/2) / points).
    long double cosines[max_degree + 1][max_degree + 1];
    for (int q = 0; q < points; ++q) nodes[q] = std::cos(pi_l * (q + 0.5L) / points);
    for (int q = 0; q < points; ++q) {
      cosines[0][q] = 1.0L;
      cosines[1][q] = nodes[q];
      for (int k = 2; k < points; ++k)
        cosines[k][q] = 2.0L * nodes[q] * cosines[k - 1][q] - cosines[k - 2][q];
    }
    for (int h = 0; h < half_; ++h) {
      long double cheb[max_degree + 1] = {}, mono[max_degree + 1] = {};
      {
        const int i = h - extra_;  // entry index of the row
        for (int q = 0; q < points; ++q)
          values[q] = formula(static_cast<long double>(m_ - i) + (nodes[q] + 1.0L) / 2.0L);
        for (int k = 0; k < points; ++k) {
          long double sum = 0.0L;
          for (int q = 0; q < points; ++q) sum += values[q] * cosines[k][q];
          cheb[k] = sum * (k == 0 ? 1.0L : 2.0L) / points;
        }
        // T_k in monomials by T_{k+1} = 2 y T_k - T_{k-1}.
        long double previous[max_degree + 2] = {}, current[max_degree + 2] = {};
        previous[0] = 1.0L;  // T_0
        current[1] = 1.0L;   // T_1
        mono[0] += cheb[0];
        if (points > 1) mono[1] += cheb[1];
        for (int k = 2; k < points; ++k) {
          long double next[max_degree + 2] = {};
          for (int e = 0; e <= k; ++e)
            next[e] = (e > 0 ? 2.0L * current[e - 1] : 0.0L) - previous[e];
          for (int e = 0; e <= k; ++e) {
            previous[e] = current[e];
            current[e] = next[e];
            mono[e] += cheb[k] * next[e];
          }
        }
      }
      for (int k = 0; k <= degree; ++k) {
        const double c = static_cast<double>(mono[k]);
        c_[static_cast<std::size_t>(k) * stride_ + h] = c;
        c_[static_cast<std::size_t>(k) * stride_ + (count_ - 1 - h)] = k % 2 ? -c : c;
      }
    }
  }

  int m_;
  int L_;
  int extra_;
  int count_;  // entries of a row
  int half_;   // entries of the fitted half
  double b_;
  bool semicircle_ = false;
  double tolerance_ = tolerance;
  int stride_ = 0;
  int degree_ = 0;
  bool valid_ = false;
  double c_[(max_degree + 1) * max_length] = {};
  bool symmetric_ = false;
  int even_terms_ = 0, odd_terms_ = 0;
  double even_[8 * (max_degree / 2 + 1)] = {};
  double odd_[8 * (max_degree / 2 + 1)] = {};
};

}  // namespace vexa::detail
