#include "platform/process.hpp"

#include <string>

#include "version.hpp"

namespace tw::platform {

namespace {

constexpr std::string_view usage_text =
    "Aufruf: tabwende DATEI\n"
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

}  // namespace

HostRequest host_request(std::span<const std::string_view> arguments) {
    if (arguments.size() != 1) return HostRequest::none;
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?") return HostRequest::help;
    if (arguments[0] == "--version") return HostRequest::version;
    return HostRequest::none;
}

std::string host_request_text(HostRequest request) {
    switch (request) {
        case HostRequest::help: return std::string(usage_text);
        case HostRequest::version: return std::string("tabwende ") + build::version + "\n";
        case HostRequest::none: break;
    }
    return {};
}

std::vector<std::uint8_t> build_command_tail(std::span<const std::string> words) {
    std::vector<std::uint8_t> tail;
    for (const std::string& word : words) {
        tail.push_back(' ');
        tail.insert(tail.end(), word.begin(), word.end());
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '\r') {
            tail.resize(i);
            break;
        }
    }
    // DOS keeps 126 bytes of tail text before its CR.
    if (tail.size() > 126) tail.resize(126);
    tail.push_back('\r');
    return tail;
}

}  // namespace tw::platform
