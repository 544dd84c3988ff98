#include "services/run/hints.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/process.hpp"
#include "platform/remedies.hpp"
#include "platform/dos/literal.hpp"

namespace tw::hints {

namespace {

using platform::NameRule;
namespace remedies = platform::remedies;

constexpr Cp437String lead_in{"tabwende: "};
constexpr Cp437String after_name{": "};
constexpr Cp437String then_remedy{"; "};

constexpr Cp437String line_feed_ends{
    "die Zeilen enden mit LF allein statt mit CR LF, so wurde die ganze Tabelle als eine Zeile gelesen"};
// A quoted field that the conversion would split.
constexpr Cp437String quoted_in_line{"; in Zeile "};
constexpr Cp437String quoted_line_break{
    " hält ein Feld in Anführungszeichen einen Zeilenumbruch: die Umwandlung teilt auch dieses Feld"};
constexpr Cp437String quoted_comma{
    " hält ein Feld in Anführungszeichen ein \",\": die Umwandlung teilt auch dieses Feld"};
constexpr Cp437String quoted_tab{
    " hält ein Feld in Anführungszeichen einen Tabulator: die Umwandlung teilt auch dieses Feld"};
constexpr Cp437String comma_separated{
    "jede Zeile blieb eine einzige Spalte: die Felder sind durch \",\" getrennt, TabWende trennt bei \";\""};
constexpr Cp437String tab_separated{
    "jede Zeile blieb eine einzige Spalte: die Felder sind durch Tabulatoren getrennt, TabWende trennt bei \";\""};
constexpr Cp437String convert_and_turn{"; umwandeln und drehen mit: "};
// The new file of a conversion, and its name beside a table of that name.
constexpr std::string_view converted_name = "neu.csv";
constexpr std::string_view other_converted_name = "neu1.csv";

constexpr Cp437String line_lead_in{"Zeile "};
constexpr Cp437String split_at_separator{
    ": ein Feld in Anführungszeichen hält ein \";\", und TabWende hat es dort geteilt wie bei jedem \";\"; "
    "die Tabelle ohne \";\" in den Feldern ausgeben"};
constexpr Cp437String split_at_line_end{
    ": ein Feld in Anführungszeichen hält einen Zeilenumbruch, und TabWende hat die Zeile dort geteilt; "
    "die Tabelle ohne Zeilenumbrüche in den Feldern ausgeben"};

// The result file, whose bytes are the table's.
constexpr std::string_view result_name = "TABWENDE.OUT";
constexpr Cp437String looks_utf8{"die Tabelle ist UTF-8, nicht Code Page 437"};
constexpr Cp437String has_byte_order_mark{
    "die Tabelle beginnt mit der UTF-8-Kennung (BOM) und ist UTF-8, nicht Code Page 437"};
constexpr Cp437String looks_windows_1252{"die Tabelle sieht nach Windows-1252 aus, nicht nach Code Page 437"};
constexpr Cp437String first_in_line{" (zuerst in Zeile "};
constexpr Cp437String keeps_the_bytes{": das Ergebnis behält ihre Bytes, die "};
constexpr Cp437String shows_garbled{" falsch zeigt; ansehen mit: "};

constexpr Cp437String last_line_lead_in{"die letzte Zeile (Zeile "};
constexpr Cp437String last_line_empty{
    ") ist leer und gibt jeder Zeile des Ergebnisses ein leeres Feld am Ende; ohne sie drehen mit: "};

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
constexpr Cp437String no_wildcards{
    "; TabWende dreht eine Tabelle auf einmal und kennt keine Platzhalter: je Tabelle einmal aufrufen"};
constexpr Cp437String no_such_file{"; eine Datei dieses Namens gibt es nicht"};

constexpr Cp437String several_names_lead_in{" Namen auf der Befehlszeile ("};
constexpr Cp437String several_names{
    "): TabWende dreht eine Tabelle auf einmal; je Tabelle einmal aufrufen, einen Namen mit Leerzeichen in "
    "Anführungszeichen"};
constexpr Cp437String no_option{
    " ist keine Option: TabWende kennt --help, -h, /? und --version, jede allein; jedes andere Wort ist ein "
    "Dateiname"};

constexpr Cp437String path_not_found{
    "Pfad nicht gefunden (Fehler 76), doch die Datei ist da: DOS erreicht ein Verzeichnis auf dem Weg unter "
    "diesem Namen nicht; "};

constexpr Cp437String table_missing{"eine Datei dieses Namens gibt es nicht; den Namen prüfen"};
constexpr Cp437String left_behind_empty{
    " wurde beim Prüfen leer angelegt und ließ sich nicht wieder löschen; die leere Datei löschen"};

constexpr Cp437String line_too_long{
    " der Tabelle ist zu lang für den Zeichenkettenspeicher (Fehler 14); die Zeile kürzen"};
constexpr Cp437String outgrew_lead_in{"bei Zeile "};
constexpr Cp437String outgrew{
    " der Tabelle wurde eine Zeile des Ergebnisses zu lang für den Zeichenkettenspeicher (Fehler 14); "
    "die Tabelle teilen und die Teile einzeln drehen"};
constexpr Cp437String split_lead_in{", teilen mit: "};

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

// ---- The name as typed ----------------------------------------------------------

// The program reads the command tail from its first non-blank to its CR in lower
// case: where the name is that, the tail spells it as the user typed it.
std::string_view typed_tail() {
    std::span<const std::uint8_t> tail = platform::process().command_tail();
    std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_first_of(std::string_view("\r\0", 2), begin);
    return text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

std::string_view spelled(std::string_view name) {
    std::string_view typed = typed_tail();
    return platform::equal_without_case(typed, name) ? typed : name;
}

// A part of the name, as it stands in the typed name.
std::string_view spelled_part(std::string_view name, std::string_view part) {
    std::string_view typed = spelled(name);
    std::size_t at = name.find(part);
    if (typed.data() == name.data() || at == std::string_view::npos) return part;
    return typed.substr(at, part.size());
}

// Several words on the command line: the one hint on the name, which is none of
// them, and on the table read by it.
bool several_names_noted() {
    std::span<const std::string> words = platform::process().command_words();
    if (words.size() < 2) return false;
    Line line;
    line << Literal(lead_in) << static_cast<std::uint32_t>(words.size()) << Literal(several_names_lead_in);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line << std::string_view(" ");
        line << remedies::quoted(words[i]);
    }
    line << Literal(several_names);
    keep(line);
    return true;
}

// A name that was typed for an option the program does not know.
bool no_option_noted(std::string_view typed) {
    std::span<const std::string> words = platform::process().command_words();
    if (words.size() != 1 || !remedies::looks_like_option(words[0])) return false;
    Line line;
    line << Literal(lead_in) << typed << Literal(no_option);
    keep(line);
    return true;
}

}  // namespace

void note_table_read(std::string_view name, const TableReading& reading) {
    if (several_names_noted()) return;
    std::string_view typed = spelled(name);
    bool one_line_of_lf = reading.lines == 1 && reading.line_feed && !reading.cr_line_end;
    bool other_separator =
        reading.lines > 0 && !reading.separated && reading.other_separator != 0 && !reading.line_without;
    std::size_t last_separator = typed.find_last_of("\\/:");
    std::string_view file = last_separator == std::string_view::npos ? typed : typed.substr(last_separator + 1);
    std::string_view converted = platform::equal_without_case(file, converted_name) ? other_converted_name
                                                                                     : converted_name;
    // One command for every conversion the table needs.
    remedies::Conversion conversion{one_line_of_lf, other_separator ? reading.other_separator : '\0', false};
    if (one_line_of_lf) {
        Line line = about(typed);
        line << Literal(line_feed_ends);
        if (reading.quoted_line_feed.found())
            line << Literal(quoted_in_line) << reading.quoted_line_feed.part << Literal(quoted_line_break);
        line << Literal(convert_and_turn) << remedies::convert(typed, converted, conversion);
        keep(line);
    }
    if (other_separator) {
        Line line = about(typed);
        bool comma = reading.other_separator == ',';
        line << Literal(comma ? Literal(comma_separated) : Literal(tab_separated));
        if (Place quoted = comma ? reading.quoted_comma : reading.quoted_tab; quoted.found())
            line << Literal(quoted_in_line) << (one_line_of_lf ? quoted.part : quoted.line)
                 << Literal(comma ? Literal(quoted_comma) : Literal(quoted_tab));
        line << Literal(convert_and_turn) << remedies::convert(typed, converted, conversion);
        keep(line);
    }
    // The one line of a table of LF line ends ends where the table does.
    if (reading.quote_split == QuoteSplit::at_separator ||
        (reading.quote_split == QuoteSplit::at_line_end && !one_line_of_lf)) {
        Line line = about(typed);
        line << Literal(line_lead_in) << (one_line_of_lf ? reading.quote_split_at.part : reading.quote_split_at.line)
             << Literal(reading.quote_split == QuoteSplit::at_separator ? Literal(split_at_separator)
                                                                        : Literal(split_at_line_end));
        keep(line);
    }
    if (reading.encoding == Encoding::utf8 || reading.encoding == Encoding::windows_1252) {
        Line line = about(typed);
        bool utf8 = reading.encoding == Encoding::utf8;
        if (reading.byte_order_mark)
            line << Literal(has_byte_order_mark);
        else
            line << Literal(utf8 ? Literal(looks_utf8) : Literal(looks_windows_1252)) << Literal(first_in_line)
                 << reading.encoding_line << std::string_view(")");
        line << Literal(keeps_the_bytes) << remedies::code_page_437_view()
             << Literal(shows_garbled)
             << remedies::show(result_name, utf8 ? remedies::Encoding::utf8 : remedies::Encoding::windows_1252);
        keep(line);
    }
    if (reading.lines > 1 && reading.last_line_empty) {
        Line line = about(typed);
        line << Literal(last_line_lead_in) << reading.lines << Literal(last_line_empty)
             << remedies::convert(typed, converted, {false, '\0', true});
        keep(line);
    }
}

namespace {

// Why a component has no DOS form.
Line& component_rule(Line& line, const NameRefused& refused, std::string_view component) {
    line << component;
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

void note_name_refused(std::string_view name, const NameRefused& as_refused) {
    if (as_refused.rule == NameRule::kept || several_names_noted()) return;
    NameRefused refused = as_refused;
    // The tail carries a character that the code page lacks as this wildcard.
    if (refused.rule == NameRule::refused_character && refused.character == '?' &&
        platform::process().tail_lacks_characters())
        refused.rule = NameRule::outside_code_page;
    std::string_view typed = spelled(name);
    if (no_option_noted(typed)) return;
    std::string_view component = spelled_part(name, refused.component);
    Line line = about(typed);
    line << Literal(name_refused);
    switch (refused.rule) {
        case NameRule::above_root:
            line << Literal(above_root);
            break;
        case NameRule::path_too_long:
            line << Literal(path_too_long);
            break;
        default:
            if (refused.in_directory) {
                line << Literal(directory_lead_in) << component << Literal(has_no_dos_form);
                component_rule(line, refused, component);
            } else {
                component_rule(line, refused, component);
                if (refused.rule == NameRule::base_too_long || refused.rule == NameRule::second_dot ||
                    refused.rule == NameRule::leading_dot)
                    line << Literal(rule_of_names);
            }
            break;
    }
    bool wildcard = refused.rule == NameRule::refused_character && (refused.character == '*' || refused.character == '?');
    // The name as the program has it shows "?" for such a character, and a control
    // character is no text to paste.
    bool unspelled = refused.rule == NameRule::outside_code_page || refused.rule == NameRule::host_charset ||
                     (refused.rule == NameRule::refused_character && static_cast<unsigned char>(refused.character) < 0x20);
    if (wildcard) {
        line << Literal(no_wildcards);
    } else if (unspelled) {
        line << Literal(then_remedy) << remedies::reach_unspelled(typed);
    } else if (std::optional<std::string> remedy = remedies::reach_by_dos_name(typed)) {
        line << Literal(then_remedy) << *remedy;
    } else {
        line << Literal(no_such_file);
    }
    keep(line);
}

void note_path_not_found(std::string_view name) {
    if (several_names_noted()) return;
    std::string_view typed = spelled(name);
    std::optional<std::string> remedy = remedies::reach_by_dos_name(typed);
    if (!remedy) return;
    Line line = about(typed);
    line << Literal(path_not_found) << *remedy;
    keep(line);
}

void note_table_missing(std::string_view name, std::string_view left_behind) {
    if (!several_names_noted()) {
        std::string_view typed = spelled(name);
        if (!no_option_noted(typed)) {
            Line line = about(typed);
            line << Literal(table_missing);
            keep(line);
        }
    }
    if (left_behind.empty()) return;
    std::size_t separator = left_behind.find_last_of("\\/:");
    Line line;
    line << Literal(lead_in) << (separator == std::string_view::npos ? left_behind : left_behind.substr(separator + 1))
         << Literal(left_behind_empty);
    keep(line);
}

void note_table_line_too_long(std::string_view name, std::uint32_t line_number, const TableReading& reading) {
    // A table of LF line ends is one line, whatever its length.
    if (line_number == 1 && reading.line_feed && !reading.cr_line_end) {
        TableReading one_line = reading;
        one_line.lines = 1;
        one_line.quoted_line_feed = {};
        one_line.quoted_comma = {};
        one_line.quoted_tab = {};
        one_line.quote_split = QuoteSplit::none;
        one_line.encoding = Encoding::undecided;
        one_line.last_line_empty = false;
        note_table_read(name, one_line);
        return;
    }
    if (several_names_noted()) return;
    Line line = about(spelled(name));
    line << Literal(line_lead_in) << line_number << Literal(line_too_long);
    keep(line);
}

void note_result_outgrew(std::string_view name, std::uint32_t table_line) {
    if (several_names_noted()) return;
    std::string_view typed = spelled(name);
    Line line = about(typed);
    line << Literal(outgrew_lead_in) << table_line << Literal(outgrew);
    // Parts of the lines that fitted.
    if (table_line > 1) line << Literal(split_lead_in) << remedies::split(typed, table_line - 1);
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

namespace {

// The file service's facts, each to the note that judges it.
class FileFacts final : public files::Observer {
public:
    void table_read(std::string_view name, const TableReading& reading) override { note_table_read(name, reading); }
    void name_refused(std::string_view name, const NameRefused& refused) override {
        note_name_refused(name, refused);
    }
    void path_not_found(std::string_view name) override { note_path_not_found(name); }
    void table_missing(std::string_view name, std::string_view left_behind) override {
        note_table_missing(name, left_behind);
    }
    void table_line_too_long(std::string_view name, std::uint32_t line, const TableReading& reading) override {
        note_table_line_too_long(name, line, reading);
    }
    void result_outgrew(std::string_view name, std::uint32_t table_line) override {
        note_result_outgrew(name, table_line);
    }
    void table_changed(std::string_view name) override { note_table_changed(name); }
};

FileFacts file_facts;

}  // namespace

void start() {
    forget();
    files::observe(file_facts);
}

}  // namespace tw::hints
