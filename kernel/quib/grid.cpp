// Spreading and gathering on the frequency grid of the arbitrary-frequency
// plan. Both directions walk the same window of each frequency with the same
// values, so the gather is the exact transpose of the spread.
#include "quib/grid.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "quib/window.hpp"
#include "util/complex.hpp"

namespace vexa::detail::quib {

void grid_strides(const quib_plan *p, int *stride) {
  int s = 1;
  for (int t = p->d - 1; t >= 0; --t) {
    stride[t] = s;
    s *= p->aN1[t];
  }
}

void frequency_rows(const quib_plan *p, int k, RowSource source, const int *stride,
                    WindowRows &rows) {
  const int d = p->d;
  const int m = p->m;
  const int width = 2 * m + 2;
  const double *vk = p->v + static_cast<std::size_t>(k) * static_cast<std::size_t>(d);
  for (int t = 0; t < d; ++t) {
    const int N1 = p->N1[t];
    const int aN1 = p->aN1[t];
    const FrequencyCoordinate v = place_frequency(vk[t], N1, aN1);
    const int start = frequency_window_start(v.value, N1, m);
    double *row = rows.w + static_cast<std::size_t>(t) * width;
    if (!v.defined) {
      // Not a number or infinite: the frequency's terms are NaN, and the
      // window row says so wherever the row comes from.
      for (int i = 0; i < width; ++i) row[i] = std::numeric_limits<double>::quiet_NaN();
    }

    // Wrapped position of the first point; the double remainder keeps any
    // frequency, in range or not, on the grid.
    int position = ((start + 3 * aN1 / 2) % aN1 + aN1) % aN1;
    if (t == d - 1) {
      rows.last_first = position;
      rows.last_run = aN1 - position < width ? aN1 - position : width;
    } else {
      int *row_index = rows.index + static_cast<std::size_t>(t) * width;
      for (int i = 0; i < width; ++i) {
        row_index[i] = position * stride[t];
        if (++position == aN1) position = 0;
      }
    }

    if (!v.defined) continue;
    switch (source) {
      case RowSource::table_psi: {
        const double *stored = p->psi + (static_cast<std::size_t>(k) * d + t) * width;
        for (int i = 0; i < width; ++i) row[i] = stored[i];
        break;
      }
      case RowSource::lin_table: {
        // Linear interpolation in T_t, tabulated at grid distances
        // i (m+1)/K; the window is even, so the distance's modulus indexes it.
        const int K = p->K;
        const double *table =
            p->psi + static_cast<std::size_t>(t) * (static_cast<std::size_t>(K) + 1);
        const double per_unit = static_cast<double>(K) / (m + 1);
        const double h = N1 * v.value;
        for (int i = 0; i < width; ++i) {
          const double r = std::fabs(per_unit * ((start + i) - h));
          const int i0 = static_cast<int>(r);
          row[i] = i0 >= K ? table[K] : ((i0 + 1) - r) * table[i0] + (r - i0) * table[i0 + 1];
        }
        break;
      }
      case RowSource::formula:
        for (int i = 0; i < width; ++i)
          row[i] = frequency_window(v.value, start + i, N1, m, p->b[t]);
        break;
    }
  }
}

void spread_frequencies(const quib_plan *p) {
  complex *F = as_complex(p->F);
  const complex *f_hat = as_complex(p->f_hat);
  std::memset(static_cast<void *>(F), 0, static_cast<std::size_t>(p->aN1_total) * sizeof(complex));
  const int width = 2 * p->m + 2;

  if (p->flags & PRE_FULL_PSI) {
    std::size_t e = 0;
    for (int k = 0; k < p->N_total; ++k) {
      const complex c = f_hat[k];
      const std::size_t end = e + static_cast<std::size_t>(p->psi_freq_count[k]);
      for (; e < end; ++e) F[p->psi_grid_index[e]] += c * p->psi[e];
    }
    return;
  }

  for_each_frequency_window(p, row_source(p->flags), [&](int k, const WindowRows &rows) {
    const complex c = f_hat[k];
    auto add = [F, c](int g, const double *values, int count, double weight) {
      const complex scaled = c * weight;
      complex *line = F + g;
      for (int i = 0; i < count; ++i) line[i] += scaled * values[i];
    };
    walk_window(p->d, width, rows, 0, 1.0, 0, add);
  });
}

void gather_frequencies(quib_plan *p) {
  const complex *F = as_complex(p->F);
  complex *f_hat = as_complex(p->f_hat);
  const int width = 2 * p->m + 2;

  if (p->flags & PRE_FULL_PSI) {
    std::size_t e = 0;
    for (int k = 0; k < p->N_total; ++k) {
      complex sum = 0.0;
      const std::size_t end = e + static_cast<std::size_t>(p->psi_freq_count[k]);
      for (; e < end; ++e) sum += F[p->psi_grid_index[e]] * p->psi[e];
      f_hat[k] = sum;
    }
    return;
  }

  for_each_frequency_window(p, row_source(p->flags), [&](int k, const WindowRows &rows) {
    complex sum = 0.0;
    auto add = [F, &sum](int g, const double *values, int count, double weight) {
      const complex *line = F + g;
      complex run = 0.0;
      for (int i = 0; i < count; ++i) run += line[i] * values[i];
      sum += run * weight;
    };
    walk_window(p->d, width, rows, 0, 1.0, 0, add);
    f_hat[k] = sum;
  });
}

}  // namespace vexa::detail::quib
