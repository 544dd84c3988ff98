#pragma once
// The glyphs the PC's display adapter shows for the CP437 bytes that character-set
// converters read as control codes.

#include <cstdint>

namespace tw::platform {

inline constexpr char32_t cp437_control_glyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
inline constexpr char32_t cp437_delete_glyph = U'\u2302';

}  // namespace tw::platform
