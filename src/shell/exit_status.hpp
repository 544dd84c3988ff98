#pragma once
// The bundled interpreter's exit statuses that the program tells apart.

namespace tw::shell {

// A copy that met a full disk: the number of the program's own report for it, so
// that the program raises that error rather than the one of a failed command (1).
inline constexpr int disk_full_status = 61;

}  // namespace tw::shell
