#pragma once
// The texts of the two passes.

#include "platform/dos/literal.hpp"

namespace tw::transpose::text {

inline constexpr Cp437String input_mode{"I"};
inline constexpr Cp437String output_mode{"O"};
inline constexpr Cp437String total{"Insgesamt"};
inline constexpr Literal empty;

}  // namespace tw::transpose::text
