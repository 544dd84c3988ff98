// The rules of the hints: when the facts of a reading make one, and what it names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/host_charset.hpp"
#include "platform/fake/process.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/run/hints.hpp"

namespace tw::hints {

using files::look_at_line;

// Lines one after the other, each ended by CR LF, the first of them line `first`,
// looked at as the survey looks at each line it reads.
void look_at_lines(files::TableReading& reading, std::span<const std::uint8_t> lines, std::uint32_t first,
                   std::uint8_t separator) {
    std::uint32_t number = first;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t stop = start;
        while (stop < lines.size() && lines[stop] != '\r') ++stop;
        look_at_line(reading, lines.subspan(start, stop - start), number++, separator);
        start = stop + 2;
    }
}
namespace {

std::vector<std::string> noted() {
    std::span<const std::string> lines = hints::lines();
    return {lines.begin(), lines.end()};
}

bool any_holds(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A reading whose shape is all that is set.
TableReading shaped(std::uint32_t lines, bool separated, bool line_feed, bool cr_line_end, char other,
                    bool line_without) {
    TableReading reading;
    reading.lines = lines;
    reading.separated = separated;
    reading.line_feed = line_feed;
    reading.cr_line_end = cr_line_end;
    reading.other_separator = other;
    reading.line_without = line_without;
    return reading;
}

TEST(Hints, ATableReadingMakesAHintOnlyWhereItsShapeIsSure) {
    struct ReadingCase {
        TableReading reading;
        bool line_feeds;
        bool other_separator;
    };
    for (const ReadingCase& c : std::initializer_list<ReadingCase>{
             // One line holding an LF, ended by the end of the data: LF line ends.
             {shaped(1, true, true, false, 0, false), true, false},
             // Several lines: an LF in a field is no sign of LF line ends; nor is
             // one in a line that ends in CR LF.
             {shaped(2, true, true, false, 0, false), false, false},
             {shaped(1, true, true, true, 0, false), false, false},
             {shaped(1, true, false, false, 0, false), false, false},
             // No line held the separator, every one a comma or a tab.
             {shaped(3, false, false, false, ',', false), false, true},
             {shaped(3, false, false, false, '\t', false), false, true},
             // Commas beside separators are text, and so are commas of some lines.
             {shaped(3, true, false, false, ',', false), false, false},
             {shaped(3, false, false, false, ',', true), false, false},
             {shaped(3, false, false, false, 0, false), false, false},
             {shaped(0, false, false, false, ',', false), false, false},
             {shaped(1, false, true, false, ',', false), true, true},
         }) {
        forget();
        note_table_read("daten.csv", c.reading);
        std::vector<std::string> lines = noted();
        SCOPED_TRACE(testing::Message() << c.reading.lines << c.reading.separated << c.reading.line_feed);
        EXPECT_EQ(any_holds(lines, "die Zeilen enden mit LF allein"), c.line_feeds);
        EXPECT_EQ(any_holds(lines, "jede Zeile blieb eine einzige Spalte"), c.other_separator);
        for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("tabwende: daten.csv: ")) << line;
    }
}

TEST(Hints, OneCommandConvertsWhatTheTableNeedsIntoAFileBesideIt) {
    forget();
    note_table_read("liste.csv", shaped(1, false, true, false, ',', false));
    note_table_read("neu.csv", shaped(1, true, true, false, 0, false));
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 3u);
    // The LF hint and the comma hint of one table give the same command.
    for (int i : {0, 1})
        EXPECT_TRUE(lines[i].ends_with("sed 's/,/;/g; s/$/\\r/' liste.csv > neu.csv && tabwende neu.csv")) << lines[i];
    // A table of the new file's name is never its own output.
    EXPECT_TRUE(lines[2].ends_with("sed 's/$/\\r/' neu.csv > neu1.csv && tabwende neu1.csv")) << lines[2];
}

TEST(Hints, ALinesQuotesAndEncodingAreLookedAtForWhatIsStillWanted) {
    struct LineCase {
        std::string_view line;
        std::uint32_t number;
        QuoteSplit split;
        std::uint32_t split_part;
        std::uint32_t quoted_line_feed_part;
        Encoding encoding;
        bool byte_order_mark;
    };
    constexpr auto none = QuoteSplit::none;
    constexpr auto undecided = Encoding::undecided;
    for (const LineCase& c : std::initializer_list<LineCase>{
             {"a;b;c", 4, none, 0, 0, undecided, false},
             // A quoted field that holds the separator, or is still open at the end.
             {"a;\"b;c\";d", 4, QuoteSplit::at_separator, 1, 0, undecided, false},
             {"\"x;y\"", 4, QuoteSplit::at_separator, 1, 0, undecided, false},
             {"a;\"b", 4, QuoteSplit::at_line_end, 1, 0, undecided, false},
             // Quotes that close before the separator, doubled ones, one inside a field.
             {"\"a\";\"b\"", 4, none, 0, 0, undecided, false},
             {"a;\"b\"\"c\";d", 4, none, 0, 0, undecided, false},
             {"a;5\" Diskette;x", 4, none, 0, 0, undecided, false},
             // LF begins a field outside quotes, and is kept inside them.
             {"a;b\n\"c;d\"", 1, QuoteSplit::at_separator, 2, 0, undecided, false},
             {"a;\"x\ny\";z\nc;d", 1, none, 0, 1, undecided, false},
             // UTF-8, its byte-order mark, Windows-1252 and code page 437, by their umlauts.
             {"M\xC3\xBCller;K\xC3\xB6ln", 4, none, 0, 0, Encoding::utf8, false},
             {"\xEF\xBB\xBFName;Ort", 1, none, 0, 0, Encoding::utf8, true},
             {"M\xFCller;K\xF6ln", 4, none, 0, 0, Encoding::windows_1252, false},
             {"Stra\xDF" "e", 4, none, 0, 0, Encoding::windows_1252, false},
             {"M\x81ller;K\x94ln", 4, none, 0, 0, Encoding::code_page_437, false},
             // Code page 437's ß is á in Windows-1252, which is rare between letters.
             {"Stra\xE1" "e", 4, none, 0, 0, Encoding::code_page_437, false},
             // A byte beside no letter tells nothing, and a mark later than line 1 is none.
             {"1200 \x80", 4, none, 0, 0, undecided, false},
             {"\xEF\xBB\xBFName", 2, none, 0, 0, Encoding::utf8, false},
         }) {
        SCOPED_TRACE(c.line);
        TableReading reading;
        look_at_line(reading, bytes(c.line), c.number, ';');
        EXPECT_EQ(reading.quote_split, c.split);
        EXPECT_EQ(reading.quote_split_at.part, c.split_part);
        EXPECT_EQ(reading.quote_split_at.line, c.split == none ? 0 : c.number);
        EXPECT_EQ(reading.quoted_line_feed.part, c.quoted_line_feed_part);
        EXPECT_EQ(reading.encoding, c.encoding);
        EXPECT_EQ(reading.byte_order_mark, c.byte_order_mark);
    }
}

TEST(Hints, AConversionNamesTheQuotedFieldsItWouldSplit) {
    TableReading reading = shaped(2, false, false, false, ',', false);
    look_at_lines(reading, bytes("a,b\r\n\"Smith, John\",x\r\n"), 1, ';');
    EXPECT_EQ(reading.quoted_comma.line, 2u);
    EXPECT_FALSE(reading.quoted_tab.found());
    forget();
    note_table_read("us.csv", reading);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; in Zeile 2 h\x84lt ein Feld in Anf\x81hrungszeichen ein \",\""), std::string::npos)
        << lines[0];
}

TEST(Hints, TheFirstLineConcernedIsKept) {
    TableReading reading;
    look_at_lines(reading, bytes("a;b\r\nx;\"y;z\"\r\nM\x81ller\r\n\"p;q\"\r\nM\xC3\xBCller\r\n"), 7, ';');
    EXPECT_EQ(reading.quote_split_at.line, 8u);
    // Once code page 437 is seen, later lines are not taken for another encoding.
    EXPECT_EQ(reading.encoding, Encoding::code_page_437);
    EXPECT_EQ(reading.encoding_line, 9u);
    EXPECT_FALSE(reading.wants_quotes());
    EXPECT_FALSE(reading.wants_encoding());
}

TEST(Hints, WhatTheLinesShowNamesTheLineAndTheView) {
    TableReading reading = shaped(5, true, false, false, 0, false);
    look_at_lines(reading, bytes("a;\"b;c\"\r\nM\xC3\xBCller;x\r\n"), 2, ';');
    reading.last_line_empty = true;
    forget();
    note_table_read("t.csv", reading);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("tabwende: t.csv: Zeile 2: ein Feld in Anf\x81hrungszeichen")) << lines[0];
    EXPECT_NE(lines[1].find("UTF-8, nicht Code Page 437 (zuerst in Zeile 3)"), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("ansehen mit: iconv -f utf-8 TABWENDE.OUT")) << lines[1];
    EXPECT_NE(lines[2].find("die letzte Zeile (Zeile 5) ist leer"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("sed '$d' t.csv > neu.csv && tabwende neu.csv")) << lines[2];
}

TEST(Hints, EachLineOnceInTheOrderNoted) {
    forget();
    TableReading reading = shaped(1, true, false, false, 0, false);
    note_table_line_too_long("lang.csv", 2, reading);
    note_table_missing("kunden.cvs", "C:\\TMP\\KUNDEN.CVS");
    note_table_line_too_long("lang.csv", 2, reading);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("tabwende: lang.csv: Zeile 2 der Tabelle"));
    EXPECT_EQ(lines[1], "tabwende: kunden.cvs: eine Datei dieses Namens gibt es nicht; den Namen pr\x81" "fen");
    EXPECT_TRUE(lines[2].starts_with("tabwende: KUNDEN.CVS wurde beim Pr\x81" "fen leer angelegt")) << lines[2];
    forget();
    EXPECT_TRUE(noted().empty());
}

TEST(Hints, ATableOfLfLineEndsTooLongForTheStoreGetsTheLfHint) {
    forget();
    note_table_line_too_long("lf.csv", 1, shaped(0, false, true, false, 0, false));
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("die Zeilen enden mit LF allein"), std::string::npos) << lines[0];
}

TEST(Hints, TheResultThatOutgrewSuggestsPartsThatFitted) {
    forget();
    note_result_outgrew("t.csv", 812);
    note_result_outgrew("t.csv", 1);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("bei Zeile 812 der Tabelle"), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with("teilen mit: split -l 811 t.csv teil")) << lines[0];
    EXPECT_EQ(lines[1].find("split"), std::string::npos);
}

TEST(Hints, ANameRuleNamesTheComponentAsTypedAndTheRemedy) {
    using platform::NameRule;
    platform::FakeProcess process;
    platform::UseFake process_in_use(process);
    struct NameCase {
        std::vector<std::string> words;
        std::string_view name;
        NameRefused refused;
        std::string_view problem;
        std::string_view remedy;
    };
    for (const NameCase& c : std::initializer_list<NameCase>{
             {{"Umsatzzahlen.csv"}, "umsatzzahlen.csv", {NameRule::base_too_long, '.', "umsatzzahlen.csv", false},
              "tabwende: Umsatzzahlen.csv: Unzulässiger Dateiname (Fehler 64): Umsatzzahlen.csv hat mehr als 8",
              "; eine Datei dieses Namens gibt es nicht"},
             {{"Projekt.v1.2/x.csv"}, "projekt.v1.2/x.csv", {NameRule::second_dot, '.', "projekt.v1.2", true},
              "das Verzeichnis Projekt.v1.2 hat keinen DOS-Namen", "gibt es nicht"},
             {{"a+b.csv"}, "a+b.csv", {NameRule::refused_character, '+', "a+b.csv", false},
              "a+b.csv enthält \"+\", das DOS in Namen verbietet", "gibt es nicht"},
             {{"*.csv"}, "*.csv", {NameRule::refused_character, '*', "*.csv", false}, "\"*\"",
              "TabWende dreht eine Tabelle auf einmal und kennt keine Platzhalter"},
             {{"?uro.csv"}, "?uro.csv", {NameRule::outside_code_page, '?', "?uro.csv", false}, "Code Page 437",
              "; die Datei umbenennen oder unter einem DOS-Namen verlinken (ln -s)"},
             // Several words are no name, whatever rule their tail broke.
             {{"a.csv", "b c.csv"}, "a.csv b c.csv", {NameRule::second_dot, '.', "a.csv b c.csv", false},
              "tabwende: 2 Namen auf der Befehlszeile (a.csv 'b c.csv'): TabWende dreht eine Tabelle auf einmal",
              "einen Namen mit Leerzeichen in Anführungszeichen"},
             {{"--Verbose"}, "--verbose", {NameRule::base_too_long, '.', "--verbose", false},
              "tabwende: --Verbose ist keine Option: TabWende kennt --help, -h, /? und --version", "Dateiname"},
         }) {
        SCOPED_TRACE(c.name);
        forget();
        process.set_words(c.words);
        note_name_refused(c.name, c.refused);
        std::vector<std::string> lines = noted();
        ASSERT_EQ(lines.size(), 1u);
        // The texts are CP437; the cases are written in UTF-8.
        auto cp437 = [](std::string_view text) { return platform::posix::to_cp437(text, platform::posix::HostCharset::utf8).value(); };
        EXPECT_NE(lines[0].find(cp437(c.problem)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(cp437(c.remedy)), std::string::npos) << lines[0];
    }
    forget();
    process.set_words({"x.csv"});
    note_name_refused("x.csv", {NameRule::kept, 0, "x.csv", false});
    // Error 76 is left unsaid where the host finds no file either.
    process.set_words({"/nonexistent/x.csv"});
    note_path_not_found("/nonexistent/x.csv");
    EXPECT_TRUE(noted().empty());
}

}  // namespace
}  // namespace tw::hints
