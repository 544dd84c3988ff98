// The usage text on a POSIX host: the shell's words for paths, the base tools that
// convert a table, and the manual page.

#include "platform/usage.hpp"

namespace tw::platform {

std::string_view usage_text() {
    return "Aufruf: tabwende DATEI\n"
           "Dreht eine Tabelle um 90 Grad: Zeile k des Ergebnisses hält das k-te Feld jeder\n"
           "Zeile der Tabelle. Das Ergebnis steht in TABWENDE.OUT im aktuellen Verzeichnis\n"
           "(Code Page 437, Zeilenenden CR LF); TABWENDE.TMP ist die Arbeitsdatei.\n"
           "\n"
           "Die Tabelle: Felder durch \";\" getrennt, Zeilenenden CR LF, Code Page 437.\n"
           "Eine Datei mit LF allein wird als eine einzige Zeile gelesen (umwandeln mit:\n"
           "unix2dos DATEI), eine mit \",\" getrennte bleibt eine Spalte (umwandeln mit:\n"
           "sed 's/,/;/g' DATEI > neu.csv).\n"
           "Dateinamen folgen den DOS-Regeln: höchstens 8 Zeichen vor dem Punkt, 3 danach.\n"
           "Ein Name, der mit \"/\" beginnt ($PWD/x.csv, ~/x.csv), ist ein Pfad des Systems.\n"
           "Ist die Standardfehlerausgabe ein Terminal, erklärt am Ende je eine Zeile, was\n"
           "die Meldungen nicht sagen (LF-Zeilenenden, Kommas, Namensregeln, Fehler 14).\n"
           "\n"
           "  -h, /?, --help  diese Hilfe anzeigen und beenden\n"
           "  --version       Name und Version anzeigen und beenden\n"
           "\n"
           "Ausführlich: man tabwende\n";
}

}  // namespace tw::platform
