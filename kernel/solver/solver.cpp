// Iterative solvers for A f_hat ~ y over any plan header: Landweber,
// steepest descent, CGNR and CGNE, with optional sample weights W and
// coefficient damping D. The steps live in solver_steps.hpp; the exported
// _complex and _double routines instantiate them with every sample local.
#include "solver/solver_steps.hpp"
#include "vexa.h"

namespace {

using vexa::detail::solver::Solver;

template <typename Plan, typename Header>
void init_advanced(Plan *plan, Header *mv, unsigned int flags) {
  plan->matvec = mv;
  plan->flags = flags;
  Solver<Plan>(*plan).allocate();
}

}  // namespace

extern "C" {

void solver_init_advanced_complex(solver_plan_complex *plan, matvec_plan_complex *mv,
                                  unsigned int flags) {
  init_advanced(plan, mv, flags);
}

void solver_init_complex(solver_plan_complex *plan, matvec_plan_complex *mv) {
  init_advanced(plan, mv, SOLVER_CGNR);
}

void solver_before_loop_complex(solver_plan_complex *plan) {
  Solver(*plan).before_loop();
}

void solver_loop_one_step_complex(solver_plan_complex *plan) {
  Solver(*plan).step();
}

void solver_finalize_complex(solver_plan_complex *plan) {
  if (plan == nullptr || plan->matvec == nullptr) return;
  Solver(*plan).release();
}

void solver_init_advanced_double(solver_plan_double *plan, matvec_plan_double *mv,
                                 unsigned int flags) {
  init_advanced(plan, mv, flags);
}

void solver_init_double(solver_plan_double *plan, matvec_plan_double *mv) {
  init_advanced(plan, mv, SOLVER_CGNR);
}

void solver_before_loop_double(solver_plan_double *plan) {
  Solver(*plan).before_loop();
}

void solver_loop_one_step_double(solver_plan_double *plan) {
  Solver(*plan).step();
}

void solver_finalize_double(solver_plan_double *plan) {
  if (plan == nullptr || plan->matvec == nullptr) return;
  Solver(*plan).release();
}

}  // extern "C"
