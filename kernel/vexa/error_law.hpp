// The measured error law of the parameter choice: the constant C_d of each
// window and the rounding floor per oversampling factor. These depend on the
// windows and on double-precision arithmetic, not on the processor. Generated
// by bench/choose_bench.cpp; regenerate after a change to a window with
//   build/release/bench/choose_bench > kernel/vexa/error_law.hpp
#pragma once

namespace vexa::detail::core {

// C_d of the error law C_d exp(-2 pi m sqrt(1 - 1/sigma)).
inline constexpr double error_constant[3] = {3, 5.24, 6.48};

// The same for the semicircle window, C_d exp(-2 pi (m + 1) sqrt(1 - 1/sigma)).
inline constexpr double semicircle_error_constant[3] = {9.42, 19.4, 22.1};

// Smallest relative error reached over m, per d and oversampling factor.
inline constexpr int floor_sigma_count = 7;
inline constexpr double floor_sigma[floor_sigma_count] = {1.25, 1.375, 1.5, 1.75, 2, 2.5, 3};
inline constexpr double floor_error[3][floor_sigma_count] = {
    {5.08e-13, 4.30e-14, 2.31e-14, 2.01e-14, 2.01e-14, 1.99e-14, 2.00e-14},
    {5.60e-11, 1.14e-12, 1.12e-13, 7.70e-15, 5.49e-15, 4.86e-15, 5.18e-15},
    {2.02e-09, 2.32e-11, 1.54e-12, 1.64e-14, 6.36e-15, 5.98e-15, 6.19e-15},
};
inline constexpr double semicircle_floor_error[3][floor_sigma_count] = {
    {6.01e-13, 5.46e-14, 2.29e-14, 1.97e-14, 1.97e-14, 1.97e-14, 1.97e-14},
    {6.93e-11, 2.26e-12, 1.45e-13, 4.65e-15, 3.47e-15, 3.39e-15, 3.40e-15},
    {1.49e-09, 4.44e-11, 1.64e-12, 1.41e-14, 4.51e-15, 4.38e-15, 4.37e-15},
};

}  // namespace vexa::detail::core
