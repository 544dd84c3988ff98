#include "services/run/hints.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "services/text/literal.hpp"

namespace tw::hints {

namespace {

using platform::NameRule;

constexpr Cp437String lead_in{"tabwende: "};
constexpr Cp437String after_name{": "};

constexpr Cp437String line_feed_ends{
    "die Zeilen enden mit LF allein statt mit CR LF, so wurde die ganze Tabelle als eine Zeile gelesen; "
    "umwandeln mit: unix2dos "};
constexpr Cp437String comma_separated{
    "jede Zeile blieb eine einzige Spalte: die Felder sind durch \",\" getrennt, TabWende trennt bei \";\"; "
    "umwandeln mit: sed 's/,/;/g' "};
constexpr Cp437String tab_separated{
    "jede Zeile blieb eine einzige Spalte: die Felder sind durch Tabulatoren getrennt, TabWende trennt bei \";\"; "
    "umwandeln mit: tr '\\t' ';' < "};
constexpr Cp437String into_new_file{" > neu.csv"};

constexpr Cp437String name_refused{"Unzulässiger Dateiname (Fehler 64): "};
constexpr Cp437String base_too_long{" hat mehr als 8 Zeichen vor dem Punkt"};
constexpr Cp437String second_dot{" hat einen zweiten Punkt"};
constexpr Cp437String leading_dot{" beginnt mit einem Punkt"};
constexpr Cp437String refused_character{" enthält "};
constexpr Cp437String control_character{"ein Steuerzeichen"};
constexpr Cp437String forbidden_in_names{", das DOS in Namen verbietet"};
constexpr Cp437String outside_code_page{" enthält ein Zeichen, das Code Page 437 nicht kennt"};
constexpr Cp437String host_charset{" enthält ein Zeichen, das der Zeichensatz des Systems nicht kennt"};
constexpr Cp437String above_root{"\"..\" führt über das Stammverzeichnis hinaus"};
constexpr Cp437String path_too_long{"der volle DOS-Pfad wäre länger als 128 Zeichen"};
constexpr Cp437String directory_lead_in{"das Verzeichnis "};
constexpr Cp437String has_no_dos_form{" hat keinen DOS-Namen (8 + 3 Zeichen, ein Punkt): "};
constexpr Cp437String rule_of_names{" (DOS-Regel: 8 + 3 Zeichen, ein Punkt)"};
constexpr Cp437String rename_or_link{"; umbenennen oder verlinken, z. B. ln -s "};
constexpr Cp437String link_name{" tabelle.csv"};
constexpr Cp437String rename_unnamed{"; die Datei umbenennen oder unter einem DOS-Namen verlinken (ln -s)"};
constexpr Cp437String call_inside{"; im Verzeichnis selbst aufrufen: dort ist es das Laufwerk D:"};
constexpr Cp437String call_nearer{"; aus einem näheren Verzeichnis aufrufen"};

constexpr Cp437String line_lead_in{"Zeile "};
constexpr Cp437String line_too_long{
    " der Tabelle ist zu lang für den Zeichenkettenspeicher (Fehler 14); die Zeile kürzen"};
constexpr Cp437String outgrew_lead_in{"bei Zeile "};
constexpr Cp437String outgrew{
    " der Tabelle wurde eine Zeile des Ergebnisses zu lang für den Zeichenkettenspeicher (Fehler 14); "
    "die Tabelle teilen"};
constexpr Cp437String split_lead_in{", z. B. split -l "};
constexpr Cp437String split_parts{" teil"};
constexpr Cp437String turn_each{", und die Teile einzeln drehen"};

constexpr Cp437String created_empty{" wurde leer angelegt: eine Datei "};
constexpr Cp437String did_not_exist{" gab es nicht; den Namen prüfen und die leere Datei löschen"};

std::vector<std::string> noted;

// One hint line, put together from its pieces.
class Line {
public:
    Line& operator<<(Literal text) {
        text_.append(reinterpret_cast<const char*>(text.data()), text.length());
        return *this;
    }
    Line& operator<<(std::string_view text) {
        text_ += text;
        return *this;
    }
    Line& operator<<(std::uint32_t number) {
        text_ += std::to_string(number);
        return *this;
    }
    Line& quoted(char character) {
        text_ += '"';
        text_ += character;
        text_ += '"';
        return *this;
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Begins a hint on `name`.
Line about(std::string_view name) {
    Line line;
    line << Literal(lead_in) << name << Literal(after_name);
    return line;
}

// A hint is a help, never a failure of its own: one without the memory to hold it
// is left out.
void keep(Line& line) {
    try {
        std::string text = line.take();
        if (std::find(noted.begin(), noted.end(), text) == noted.end()) noted.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
    }
}

// Why a component has no DOS form.
Line& component_rule(Line& line, const NameRefused& refused) {
    line << refused.component;
    switch (refused.rule) {
        case NameRule::base_too_long: return line << Literal(base_too_long);
        case NameRule::second_dot: return line << Literal(second_dot);
        case NameRule::leading_dot: return line << Literal(leading_dot);
        case NameRule::outside_code_page: return line << Literal(outside_code_page);
        case NameRule::host_charset: return line << Literal(host_charset);
        case NameRule::refused_character:
            line << Literal(refused_character);
            if (static_cast<unsigned char>(refused.character) < 0x20) line << Literal(control_character);
            else line.quoted(refused.character);
            return line << Literal(forbidden_in_names);
        case NameRule::kept:
        case NameRule::above_root:
        case NameRule::path_too_long:
            break;
    }
    return line;
}

}  // namespace

void note_table_read(std::string_view name, const TableReading& reading) {
    if (reading.lines == 1 && reading.line_feed && !reading.cr_line_end) {
        Line line = about(name);
        line << Literal(line_feed_ends) << name;
        keep(line);
    }
    if (reading.lines > 0 && !reading.separated && reading.other_separator != 0 && !reading.line_without) {
        Line line = about(name);
        line << Literal(reading.other_separator == ',' ? Literal(comma_separated) : Literal(tab_separated)) << name
             << Literal(into_new_file);
        keep(line);
    }
}

void note_name_refused(std::string_view name, const NameRefused& refused) {
    Line line = about(name);
    line << Literal(name_refused);
    switch (refused.rule) {
        case NameRule::kept:
            return;
        case NameRule::above_root:
            line << Literal(above_root);
            break;
        case NameRule::path_too_long:
            line << Literal(path_too_long) << Literal(call_nearer);
            break;
        default:
            if (refused.in_directory) {
                line << Literal(directory_lead_in) << refused.component << Literal(has_no_dos_form);
                component_rule(line, refused) << Literal(call_inside);
            } else {
                component_rule(line, refused);
                bool dots_or_length = refused.rule == NameRule::base_too_long || refused.rule == NameRule::second_dot ||
                                      refused.rule == NameRule::leading_dot;
                if (dots_or_length) line << Literal(rule_of_names);
                // The name as the program has it shows "?" for such a character.
                bool spelt = refused.rule != NameRule::outside_code_page && refused.rule != NameRule::host_charset;
                if (spelt) line << Literal(rename_or_link) << name << Literal(link_name);
                else line << Literal(rename_unnamed);
            }
            break;
    }
    keep(line);
}

void note_created_empty(std::string_view dos_path, std::string_view name) {
    std::size_t separator = dos_path.find_last_of("\\/:");
    std::string_view file = separator == std::string_view::npos ? dos_path : dos_path.substr(separator + 1);
    Line line;
    line << Literal(lead_in) << file << Literal(created_empty) << name << Literal(did_not_exist);
    keep(line);
}

void note_table_line_too_long(std::string_view name, std::uint32_t line_number) {
    Line line = about(name);
    line << Literal(line_lead_in) << line_number << Literal(line_too_long);
    keep(line);
}

void note_result_outgrew(std::string_view name, std::uint32_t table_line) {
    Line line = about(name);
    line << Literal(outgrew_lead_in) << table_line << Literal(outgrew);
    // Parts of the lines that fitted.
    if (table_line > 1) line << Literal(split_lead_in) << table_line - 1 << std::string_view(" ") << name
                             << Literal(split_parts);
    line << Literal(turn_each);
    keep(line);
}

std::span<const std::string> lines() { return noted; }

void forget() { noted.clear(); }

namespace {

constexpr Cp437String table_changed{
    "die Tabelle wurde während des Laufs geändert (Fehler 70), das Ergebnis ist nicht ihre Drehung; "
    "erneut aufrufen, wenn kein Programm mehr in die Tabelle schreibt"};

}  // namespace

void note_table_changed(std::string_view name) {
    Line line = about(name);
    line << Literal(table_changed);
    keep(line);
}

}  // namespace tw::hints
