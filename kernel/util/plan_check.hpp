// The _check routines of the gridding engines: the arrays are there, every
// node coordinate lies in the engine's range (NaN fails too), every
// oversampling factor exceeds 1 and every bandwidth is even. An engine states
// its node range and the checks that only it has.
#pragma once

#include <cstddef>

#include "vexa.h"

namespace vexa::detail {

struct PlanCheckRules {
  double lowest_node;         // nodes lie in [lowest_node, 0.5)
  const char *range_message;  // the message when one does not
  bool interpolation_table;   // PRE_LIN_PSI needs K >= M_total
  int cutoff_margin;          // m < N_t - cutoff_margin, or no such check when < 0
};

template <class Plan>
const char *check_plan(const Plan *p, const PlanCheckRules &rules) {
  if (!p) return "Plan is null.";
  if (!p->f) return "Member f not initialized.";
  if (!p->x) return "Member x not initialized.";
  if (!p->f_hat) return "Member f_hat not initialized.";
  if (rules.interpolation_table && (p->flags & PRE_LIN_PSI) && p->K < p->M_total)
    return "Number of nodes too small to use PRE_LIN_PSI.";
  const std::size_t coordinates =
      static_cast<std::size_t>(p->d) * static_cast<std::size_t>(p->M_total);
  for (std::size_t j = 0; j < coordinates; ++j) {
    // Written so that NaN fails as well.
    if (!(p->x[j] >= rules.lowest_node && p->x[j] < 0.5)) return rules.range_message;
  }
  for (int t = 0; t < p->d; ++t) {
    if (p->sigma[t] <= 1.0) return "Oversampling factor too small";
    if (rules.cutoff_margin >= 0 && p->m >= p->N[t] - rules.cutoff_margin)
      return "Polynomial degree N is smaller than cut-off m";
    if (p->N[t] % 2 == 1) return "polynomial degree N has to be even";
  }
  // The interpolation steps through the table in whole units of K/(m+2);
  // any other K reads it at the wrong distances.
  if (rules.interpolation_table && (p->flags & PRE_LIN_PSI) && p->m >= 0 && p->K % (p->m + 2) != 0)
    return "PRE_LIN_PSI needs K to be a multiple of m+2.";
  return nullptr;
}

}  // namespace vexa::detail
