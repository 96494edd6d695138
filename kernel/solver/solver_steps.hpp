// The iteration steps of the solvers, one template over the plan record
// (complex or real twin) and over how the samples are laid out. The serial
// solver instantiates it with every sample local; a solver whose samples are
// split over processes supplies the reductions (see LocalSamples).
//
// The operator is applied without copying its output: to get A u into a
// solver vector t, u goes into the header's f_hat, t is exchanged with the
// header's f around trafo_op, and t then takes whatever array the header
// holds after the call (an operation may replace its output array). A^H is
// applied the same way with f_hat as output.
//
// Notation below: ||u||_W^2 = sum w_j |u_j|^2 (W = 1 without SOLVER_WEIGHTS),
// ||s||_D^2 = sum d_k |s_k|^2 (D = 1 without SOLVER_DAMPING).
#pragma once

#include <cstddef>
#include <type_traits>

#include "util/memory.hpp"
#include "util/vector.hpp"
#include "vexa.h"

namespace vexa::detail::solver {

using vexa::detail::view;

enum class Method { landweber, steepest_descent, cgnr, cgne };

// The method of a flag word: the lowest method bit set, CGNR when none is.
inline Method method_of(unsigned int flags) {
  if (flags & SOLVER_LANDWEBER) return Method::landweber;
  if (flags & SOLVER_STEEPEST_DESCENT) return Method::steepest_descent;
  if (flags & SOLVER_CGNR) return Method::cgnr;
  if (flags & SOLVER_CGNE) return Method::cgne;
  return Method::cgnr;
}

// What the iterations need from the layout of the samples. With every sample
// in this process (the serial solver) both hooks do nothing. When the samples
// are split over several processes that share the coefficients, samples()
// turns a local sum over samples into the sum over all of them, and
// coefficients() sums an adjoint's output over the processes; every
// coefficient-space quantity is then the same everywhere. When the
// coefficients are split too (each process holds some of them and its
// adjoint output is complete for those), coefficients() does nothing and
// coefficient_sums() turns a local sum over coefficients into the sum over
// all of them.
struct LocalSamples {
  double samples(double local_sum) const { return local_sum; }
  template <typename Storage>
  void coefficients(Storage *, int) const {}
  double coefficient_sums(double local_sum) const { return local_sum; }
};

template <typename Plan, typename Collective = LocalSamples>
class Solver {
 public:
  using Header = std::remove_pointer_t<decltype(Plan::matvec)>;
  using Storage = std::remove_pointer_t<decltype(Plan::rhs)>;  // fftw_complex or double

  explicit Solver(Plan &plan, Collective collective = {})
      : p_(plan),
        collective_(collective),
        mv_(*plan.matvec),
        N_(plan.matvec->N_total),
        M_(plan.matvec->M_total),
        method_(method_of(plan.flags)),
        weighted_(plan.flags & SOLVER_WEIGHTS),
        damped_(plan.flags & SOLVER_DAMPING) {}

  void allocate() {
    const std::size_t N = static_cast<std::size_t>(N_), M = static_cast<std::size_t>(M_);
    p_.rhs = vexa::detail::allocate<Storage>(M);
    p_.residual = vexa::detail::allocate<Storage>(M);
    p_.iterate = vexa::detail::allocate<Storage>(N);
    p_.direction = vexa::detail::allocate<Storage>(N);
    p_.adj_residual = method_ == Method::cgnr ? vexa::detail::allocate<Storage>(N) : p_.direction;
    p_.direction_image = keeps_direction_image() ? vexa::detail::allocate<Storage>(M) : nullptr;
    p_.weights = weighted_ ? vexa::detail::allocate<double>(M) : nullptr;
    p_.damping = damped_ ? vexa::detail::allocate<double>(N) : nullptr;
  }

  // Every released pointer is cleared, so a second release frees nothing.
  void release() {
    using vexa::detail::release;
    if (weighted_) release(p_.weights);
    if (damped_) release(p_.damping);
    if (keeps_direction_image()) release(p_.direction_image);
    if (method_ == Method::cgnr) release(p_.adj_residual);
    release(p_.direction);
    release(p_.iterate);
    release(p_.residual);
    release(p_.rhs);
    p_.adj_residual = nullptr;
  }

  // r_0 = y - A f_0, z_0 = A^H W r_0 and the norms that belong to them.
  void before_loop() {
    const bool norms = method_ != Method::landweber || (p_.flags & SOLVER_LANDWEBER_NORMS) != 0;
    residual_and_gradient(norms);
    if (method_ == Method::cgne) p_.dot_direction = p_.dot_adj_residual;
    if (method_ == Method::cgnr) vexa::detail::cp(view(p_.direction), view(p_.adj_residual), N_);
  }

  void step() {
    switch (method_) {
      case Method::landweber:
        return landweber_step();
      case Method::steepest_descent:
        return steepest_descent_step();
      case Method::cgnr:
        return cgnr_step();
      case Method::cgne:
        return cgne_step();
    }
  }

 private:
  bool keeps_direction_image() const {
    return method_ == Method::steepest_descent || method_ == Method::cgnr;
  }

  // r = y - A f and z = A^H W r from the iterate f, with their norms when asked.
  void residual_and_gradient(bool norms) {
    vexa::detail::cp(view(mv_.f_hat), view(p_.iterate), N_);
    forward_into(p_.residual);
    vexa::detail::upd_axpy(view(p_.residual), -1.0, view(p_.rhs), M_);
    if (norms) p_.dot_residual = sample_norm(p_.residual);
    copy_weighted(mv_.f, p_.residual);
    adjoint_into_adj_residual();
    if (norms) p_.dot_adj_residual = coefficient_norm(p_.adj_residual);
  }

  // f = f + alpha z, then r and z recomputed from f.
  void landweber_step() {
    const bool norms = (p_.flags & SOLVER_LANDWEBER_NORMS) != 0;
    update_iterate(p_.alpha, p_.adj_residual);
    residual_and_gradient(norms);
  }

  // One step f += alpha D p along p with alpha = ||z||_D^2 / ||A D p||_W^2,
  // then the new residual r and z = A^H W r (z itself not yet normed).
  void line_search_along(Storage *along) {
    copy_damped(mv_.f_hat, along);
    forward_into(p_.direction_image);
    p_.dot_direction_image = sample_norm(p_.direction_image);
    p_.alpha = p_.dot_adj_residual / p_.dot_direction_image;
    update_iterate(p_.alpha, along);
    vexa::detail::upd_xpay(view(p_.residual), -p_.alpha, view(p_.direction_image), M_);
    p_.dot_residual = sample_norm(p_.residual);
    copy_weighted(mv_.f, p_.residual);
    adjoint_into_adj_residual();
  }

  // Exact line search along D z: alpha = ||z||_D^2 / ||A D z||_W^2.
  void steepest_descent_step() {
    line_search_along(p_.adj_residual);
    p_.dot_adj_residual = coefficient_norm(p_.adj_residual);
  }

  // Conjugate gradients on the normal equations of the first kind,
  // A^H W A f = A^H W y (least squares): the residual of the normal
  // equations, ||z||_D^2, drives both alpha and beta.
  void cgnr_step() {
    line_search_along(p_.direction);
    p_.dot_adj_residual_old = p_.dot_adj_residual;
    p_.dot_adj_residual = coefficient_norm(p_.adj_residual);
    p_.beta = p_.dot_adj_residual / p_.dot_adj_residual_old;
    vexa::detail::upd_axpy(view(p_.direction), p_.beta, view(p_.adj_residual), N_);
  }

  // Conjugate gradients on the normal equations of the second kind,
  // A A^H g = y with f = A^H g (minimal norm): the sample residual ||r||_W^2
  // drives alpha and beta. The operations run on the header's own arrays.
  void cgne_step() {
    p_.alpha = p_.dot_residual / p_.dot_direction;
    update_iterate(p_.alpha, p_.direction);
    copy_damped(mv_.f_hat, p_.direction);
    mv_.trafo_op(p_.matvec);
    vexa::detail::upd_xpay(view(p_.residual), -p_.alpha, view(mv_.f), M_);
    p_.dot_residual_old = p_.dot_residual;
    p_.dot_residual = sample_norm(p_.residual);
    p_.beta = p_.dot_residual / p_.dot_residual_old;
    copy_weighted(mv_.f, p_.residual);
    mv_.adjoint_op(p_.matvec);
    collective_.coefficients(mv_.f_hat, N_);
    vexa::detail::upd_axpy(view(p_.direction), p_.beta, view(mv_.f_hat), N_);
    p_.dot_direction = coefficient_norm(p_.direction);
  }

  // A (header's f_hat) into t.
  void forward_into(Storage *&t) {
    Storage *own = mv_.f;
    mv_.f = t;
    mv_.trafo_op(p_.matvec);
    t = mv_.f;
    mv_.f = own;
  }

  // A^H (header's f) into adj_residual. Where adj_residual is the direction
  // array, a replaced array must replace both fields.
  void adjoint_into_adj_residual() {
    const bool shared = p_.adj_residual == p_.direction;
    Storage *own = mv_.f_hat;
    mv_.f_hat = p_.adj_residual;
    mv_.adjoint_op(p_.matvec);
    collective_.coefficients(mv_.f_hat, N_);
    p_.adj_residual = mv_.f_hat;
    mv_.f_hat = own;
    if (shared) p_.direction = p_.adj_residual;
  }

  double sample_norm(Storage *u) const {
    return collective_.samples(weighted_ ? vexa::detail::dot_w(view(u), p_.weights, M_)
                                         : vexa::detail::dot(view(u), M_));
  }

  double coefficient_norm(Storage *s) const {
    return collective_.coefficient_sums(damped_ ? vexa::detail::dot_w(view(s), p_.damping, N_)
                                                : vexa::detail::dot(view(s), N_));
  }

  // destination = W u (samples), destination = D s (coefficients).
  void copy_weighted(Storage *destination, Storage *u) const {
    if (weighted_)
      vexa::detail::cp_w(view(destination), p_.weights, view(u), M_);
    else
      vexa::detail::cp(view(destination), view(u), M_);
  }

  void copy_damped(Storage *destination, Storage *s) const {
    if (damped_)
      vexa::detail::cp_w(view(destination), p_.damping, view(s), N_);
    else
      vexa::detail::cp(view(destination), view(s), N_);
  }

  // f = f + a D s
  void update_iterate(double a, Storage *s) const {
    if (damped_)
      vexa::detail::upd_xpawy(view(p_.iterate), a, p_.damping, view(s), N_);
    else
      vexa::detail::upd_xpay(view(p_.iterate), a, view(s), N_);
  }

  Plan &p_;
  Collective collective_;
  Header &mv_;
  const int N_, M_;
  const Method method_;
  const bool weighted_, damped_;
};

}  // namespace vexa::detail::solver
