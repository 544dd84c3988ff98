// The rules of the hints: when the facts of a reading make one, and what it names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/run/hints.hpp"

namespace tw::hints {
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

TEST(Hints, ATableReadingMakesAHintOnlyWhereItsShapeIsSure) {
    struct ReadingCase {
        TableReading reading;
        bool line_feeds;
        bool other_separator;
    };
    for (const ReadingCase& c : std::initializer_list<ReadingCase>{
             // One line holding an LF, ended by the end of the data: LF line ends.
             {{1, true, true, false, 0, false}, true, false},
             // Several lines: an LF in a field is no sign of LF line ends; nor is
             // one in a line that ends in CR LF.
             {{2, true, true, false, 0, false}, false, false},
             {{1, true, true, true, 0, false}, false, false},
             {{1, true, false, false, 0, false}, false, false},
             // No line held the separator, every one a comma or a tab.
             {{3, false, false, false, ',', false}, false, true},
             {{3, false, false, false, '\t', false}, false, true},
             // Commas beside separators are text, and so are commas of some lines.
             {{3, true, false, false, ',', false}, false, false},
             {{3, false, false, false, ',', true}, false, false},
             {{3, false, false, false, 0, false}, false, false},
             {{0, false, false, false, ',', false}, false, false},
             {{1, false, true, false, ',', false}, true, true},
         }) {
        forget();
        note_table_read("daten.csv", c.reading);
        std::vector<std::string> lines = noted();
        SCOPED_TRACE(testing::Message() << c.reading.lines << c.reading.separated << c.reading.line_feed);
        EXPECT_EQ(any_holds(lines, "unix2dos daten.csv"), c.line_feeds);
        EXPECT_EQ(any_holds(lines, "daten.csv > neu.csv"), c.other_separator);
        for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("tabwende: daten.csv: ")) << line;
    }
}

TEST(Hints, EachLineOnceInTheOrderNoted) {
    forget();
    note_table_line_too_long("lang.csv", 2);
    note_created_empty("C:\\TMP\\KUNDEN.CVS", "kunden.cvs");
    note_table_line_too_long("lang.csv", 2);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("tabwende: lang.csv: Zeile 2 der Tabelle"));
    EXPECT_TRUE(lines[1].starts_with("tabwende: KUNDEN.CVS wurde leer angelegt"));
    forget();
    EXPECT_TRUE(noted().empty());
}

TEST(Hints, TheResultThatOutgrewSuggestsPartsThatFitted) {
    forget();
    note_result_outgrew("t.csv", 812);
    note_result_outgrew("t.csv", 1);
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("bei Zeile 812 der Tabelle"), std::string::npos);
    EXPECT_NE(lines[0].find("split -l 811 t.csv teil"), std::string::npos);
    EXPECT_EQ(lines[1].find("split"), std::string::npos);
}

TEST(Hints, ANameRuleNamesTheComponentAndTheRemedy) {
    using platform::NameRule;
    forget();
    note_name_refused("umsatzzahlen.csv", {NameRule::base_too_long, '.', "umsatzzahlen.csv", false});
    note_name_refused("projekt.v1.2/x.csv", {NameRule::second_dot, '.', "projekt.v1.2", true});
    note_name_refused("a+b.csv", {NameRule::refused_character, '+', "a+b.csv", false});
    note_name_refused("?.csv", {NameRule::outside_code_page, '?', "?.csv", false});
    note_name_refused("x.csv", {NameRule::kept, 0, "x.csv", false});
    std::vector<std::string> lines = noted();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("mehr als 8 Zeichen vor dem Punkt"), std::string::npos);
    EXPECT_NE(lines[0].find("ln -s umsatzzahlen.csv"), std::string::npos);
    EXPECT_NE(lines[1].find("das Verzeichnis projekt.v1.2 hat keinen DOS-Namen"), std::string::npos);
    EXPECT_NE(lines[2].find("\"+\""), std::string::npos);
    EXPECT_NE(lines[3].find("Code Page 437"), std::string::npos);
    EXPECT_EQ(lines[3].find("ln -s ?"), std::string::npos);
}

}  // namespace
}  // namespace tw::hints
