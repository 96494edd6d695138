// The header's operation pointers take the plan as void*: the solvers call
// trafo_op and adjoint_op without knowing the plan's kind. Calling a
// routine of type void(Plan *) through void (*)(void *) would change the
// function's type, so every plan stores this thunk of the matching type,
// which converts the pointer back and calls the routine.
#pragma once

namespace vexa::detail {

template <typename Plan, void (*Operation)(Plan *)>
void plan_operation(void *plan) {
  Operation(static_cast<Plan *>(plan));
}

}  // namespace vexa::detail
