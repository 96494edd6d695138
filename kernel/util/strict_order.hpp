// Include in a translation unit whose results are defined to the last
// bit by a fixed sequence of roundings (recurrence coefficients, Clenshaw
// sums, the Lanczos sum). With -march=native the compiler would otherwise
// fuse a*b + c into one fused multiply-add, which rounds once instead of
// twice and so changes the last bit. The pragmas apply from the point of
// inclusion to the end of the translation unit.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
