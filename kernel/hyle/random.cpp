// Random test data for a sparse-grid plan: coefficients, nodes and the
// permuted node copies that the block evaluations read.
#include "hyle/hyle.hpp"

extern "C" {

void hyle_init_random_nodes_coeffs(hyle_plan *plan) {
  const int d = plan->d == 2 ? 2 : 3;
  vexa_vrand_unit_complex(plan->f_hat, plan->N_total);
  vexa_vrand_shifted_unit_double(plan->block_plan->x, d * plan->M_total);
  vexa::detail::hyle::fill_node_copies(plan);
}

}  // extern "C"
