#pragma once
// What the interpreter says, in German, in code page 437.

#include "platform/dos/literal.hpp"

namespace tw::shell::message {

inline constexpr Cp437String files_copied{" Datei(en) kopiert"};
inline constexpr Cp437String file_not_found{"Datei nicht gefunden - "};
inline constexpr Cp437String path_not_found{"Pfad nicht gefunden"};
inline constexpr Cp437String access_denied{"Zugriff verweigert"};
inline constexpr Cp437String onto_itself{"Datei kann nicht auf sich selbst kopiert werden"};
inline constexpr Cp437String disk_full{"Nicht genügend Speicherplatz auf dem Datenträger"};
inline constexpr Cp437String copy_failed{"Fehler beim Kopieren"};
inline constexpr Cp437String interrupted{"^C"};
inline constexpr Cp437String parameter_missing{"Erforderlicher Parameter fehlt"};
inline constexpr Cp437String too_many_parameters{"Zu viele Parameter - "};
inline constexpr Cp437String bad_switch{"Ungültiger Schalter - "};
inline constexpr Cp437String bad_command{"Unzulässiger Befehl oder Dateiname"};
inline constexpr Cp437String cannot_create{"Fehler beim Anlegen der Datei"};
inline constexpr Cp437String syntax_error{"Syntaxfehler"};
inline constexpr Cp437String prompt_end{">"};

}  // namespace tw::shell::message
