#include "services/run/catalogue.hpp"

namespace tw::run {

namespace {

struct Entry {
    std::uint16_t code;
    Cp437String<64> text;
};

constexpr Entry catalogue[] = {
    // Numbered errors, held under their plain number.
    {2, "Syntaxfehler"},
    {3, "RETURN ohne GOSUB"},
    {4, "Außerhalb von DATA"},
    {5, "Unzulässiger Funktionsaufruf"},
    {6, "Überlauf"},
    {7, "Speicherkapazität reicht nicht aus"},
    {9, "Index außerhalb des Bereichs"},
    {10, "Doppelte Definition"},
    {11, "Division durch Null"},
    {13, "Unverträgliche Datentypen"},
    {14, "Platz für Zeichenkette nicht ausreichend"},
    {16, "Zeichenkettenformel zu umfangreich"},
    {19, "RESUME fehlt"},
    {20, "RESUME ohne Fehler"},
    {24, "Laufzeitfehler am Gerät"},
    {25, "Gerätefehler"},
    {27, "Papier zu Ende"},
    {39, "CASE ELSE erwartet"},
    {40, "Variable erforderlich"},
    {50, "FIELD Überlauf"},
    {51, "Interner Fehler"},
    {52, "Falscher Dateiname oder Dateinummer"},
    {53, "Datei nicht gefunden"},
    {54, "Falscher Dateimodus"},
    {55, "Datei bereits geöffnet"},
    {56, "FIELD-Anweisung aktiv"},
    {57, "Geräte-E/A-Fehler"},
    {58, "Datei existiert bereits"},
    {59, "Falsche Satzlänge"},
    {61, "Diskette/Festplatte voll"},
    {62, "Eingabe nach Dateiende"},
    {63, "Falsche Datensatznummer"},
    {64, "Unzulässiger Dateiname"},
    {67, "Zu viele Dateien"},
    {68, "Gerät nicht verfügbar"},
    {69, "Überlauf des Kommunikationspuffers"},
    {70, "Zugriff nicht gestattet"},
    {71, "Diskette nicht bereit"},
    {72, "Datenträgerfehler"},
    {73, "Erweiterte Eigenschaft nicht verfügbar"},
    {74, "Umbenennen zwischen Disketten/Festplatte"},
    {75, "Pfad-/Datei-Zugriffsfehler"},
    {76, "Pfad nicht gefunden"},
    {255, "Fehler kann nicht ausgegeben werden"},
    // Pieces of reports and the prompt.
    {0x8007, "Beliebige Taste zum Fortsetzen drücken"},
    {0x8008, " in "},
    {0x8009, " von "},
    {0x800A, "Zeile "},
    {0x800B, "Modul "},
    {0x800C, " an Adresse "},
    {0x800D, "*Unterbrochen*"},
    // Program stops and internal failures.
    {0x9000, "Zeichenkettenbereich beschädigt"},
    {0x9006, "STOP"},
    {0x9007, "Außerhalb des Stapelbereichs"},
    {0x9400, "Keine Zeilennummer in "},
    // Start-up failures.
    {0x9800, "DOS 2.10 oder höhere Version erforderlich"},
    {0x9801, "Fehler während der Laufzeitinitialisierung"},
    {0x9802, "Speicherkapazität reicht nicht aus"},
    {0x9803, "DOS-Speicherbereich Fehler"},
    {0x9804, "Far Heap beschädigt"},
    // Low-level failures: a code line and an explanation line behind the lead-in.
    {0x9AFF, "\r\nLaufzeitfehler "},
    {0x9A00, "R6000\r\n- Stapelüberlauf\r\n"},
    {0x9A02, "R6002\r\n- Gleitkomma nicht geladen\r\n"},
    {0x9A03, "R6003\r\n- Ganzzahl dividiert durch 0\r\n"},
};

const Entry* find_entry(ReportCode code) {
    for (const Entry& entry : catalogue)
        if (entry.code == code.value) return &entry;
    return nullptr;
}

}  // namespace

Literal report_text(ReportCode code) {
    const Entry* entry = find_entry(code);
    if (!entry && code.value <= 0xFF) entry = find_entry(ReportCode{255});
    if (!entry) return {};
    return Literal(entry->text.bytes, static_cast<std::uint16_t>(entry->text.size));
}

}  // namespace tw::run
