// Kernels over the columns of a small design are instantiated for each fixed column count,
// so that the compiler can unroll their column loops and keep their sums in registers.
#pragma once

#include <type_traits>

#include "clones.h"

// Designs of up to this many columns get a kernel of their own.
inline constexpr int FIXED_COLUMNS_MAX = 6;

// Calls f(std::integral_constant<int, K>{}) with K = D for 1 <= D <= FIXED_COLUMNS_MAX, and
// with K = 0 (the count known at run time only) otherwise.
template <class F> KOVRA_ALWAYS_INLINE decltype(auto) by_columns(int D, F &&f)
{
    switch (D) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    default: return f(std::integral_constant<int, 0>{});
    }
}
