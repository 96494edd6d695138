// A runtime integer turned into a template argument: the loops that pay for
// it (window widths, shifts, padded row lengths) are instantiated for a range
// of values and reached once per call.
#pragma once

#include <type_traits>

namespace vexa::detail {

template <int V>
using constant = std::integral_constant<int, V>;

// Calls body(constant<value>{}) when First <= value <= Last, and otherwise
// fallback(). Both must return the same type.
template <int First, int Last, typename Body, typename Fallback>
inline decltype(auto) with_constant(int value, Body &&body, Fallback &&fallback) {
  if constexpr (First > Last) {
    return fallback();
  } else {
    if (value == First) return body(constant<First>{});
    return with_constant<First + 1, Last>(value, body, fallback);
  }
}

}  // namespace vexa::detail
