// The usage text on Windows: cmd and PowerShell, the console's view of code page
// 437, the short name that "dir /x" shows, and the manual beside the program.

#include "platform/usage.hpp"

namespace tw::platform {

std::string_view usage_text() {
    return "Aufruf: tabwende DATEI\n"
           "Dreht eine Tabelle um 90 Grad: Zeile k des Ergebnisses hält das k-te Feld jeder\n"
           "Zeile der Tabelle. Das Ergebnis steht in TABWENDE.OUT im aktuellen Ordner\n"
           "(Code Page 437, Zeilenenden CR LF); TABWENDE.TMP ist die Arbeitsdatei.\n"
           "\n"
           "  cmd:         tabwende kunden.csv\n"
           "               type TABWENDE.OUT\n"
           "  PowerShell:  tabwende kunden.csv\n"
           "               Get-Content TABWENDE.OUT -Encoding Oem\n"
           "\n"
           "Die Tabelle: Felder durch \";\" getrennt, Zeilenenden CR LF, Code Page 437 (die\n"
           "Umlaute stehen in 850 ebenso). Eine Datei mit LF allein wird als eine einzige\n"
           "Zeile gelesen, eine mit \",\" getrennte bleibt eine Spalte. Umwandeln in\n"
           "PowerShell (die Bytes der Zeichen bleiben, wie sie sind):\n"
           "  Get-Content DATEI -Encoding Oem | Set-Content neu.csv -Encoding Oem\n"
           "  (Get-Content DATEI -Encoding Oem) -replace ',', ';' |\n"
           "      Set-Content neu.csv -Encoding Oem\n"
           "Dateinamen folgen den DOS-Regeln: höchstens 8 Zeichen vor dem Punkt, 3 danach,\n"
           "Laufwerk und Ordner wie unter DOS (C:\\DATEN\\KUNDEN.CSV). Eine Datei oder einen\n"
           "Ordner mit langem Namen erreicht der kurze Name, den \"dir /x\" zeigt\n"
           "(UMSATZ~1.CSV). Anführungszeichen um einen Namen gehören nicht zum Namen.\n"
           "Ist die Standardfehlerausgabe die Konsole, erklärt am Ende je eine Zeile, was\n"
           "die Meldungen nicht sagen (LF-Zeilenenden, Kommas, Namensregeln, Fehler 14).\n"
           "\n"
           "  -h, /?, --help  diese Hilfe anzeigen und beenden\n"
           "  --version       Name und Version anzeigen und beenden\n"
           "\n"
           "Ausführlich: TABWENDE.TXT, neben tabwende.exe\n";
}

}  // namespace tw::platform
