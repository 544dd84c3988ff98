// The remedies in sh's words: names quoted as sh reads them back, commands whole.

#include <gtest/gtest.h>

#include "platform/remedies.hpp"

namespace tw::platform::remedies {
namespace {

TEST(Remedies, ANameIsOneWordOfSh) {
    struct Case {
        std::string_view name;
        std::string_view word;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"kunden.csv", "kunden.csv"},
             {"Daten/Kunden_2024-1.csv", "Daten/Kunden_2024-1.csv"},
             {"/home/u/x.csv", "/home/u/x.csv"},
             {"M\x81ller.csv", "M\x81ller.csv"},
             {"Kundenliste 2024.csv", "'Kundenliste 2024.csv'"},
             {"it's.csv", "'it'\\''s.csv'"},
             {"$HOME.csv", "'$HOME.csv'"},
             {"a*b?.csv", "'a*b?.csv'"},
             {"~/x.csv", "'~/x.csv'"},
             {"a;b&c|d.csv", "'a;b&c|d.csv'"},
             // A name that begins with a dash is no option of the command.
             {"-x.csv", "./-x.csv"},
             {"-x y.csv", "./'-x y.csv'"},
             {"", "''"},
         }) {
        EXPECT_EQ(quoted(c.name), c.word) << c.name;
    }
}

TEST(Remedies, ConversionsAreOneSedCommandAndTheRunAfterIt) {
    EXPECT_EQ(convert("a b.csv", "neu.csv", {true, 0, false}), "sed 's/$/\\r/' 'a b.csv' > neu.csv && tabwende neu.csv");
    EXPECT_EQ(convert("t.csv", "neu.csv", {false, '\t', false}), "sed 's/\\t/;/g' t.csv > neu.csv && tabwende neu.csv");
    EXPECT_EQ(convert("t.csv", "neu.csv", {true, ',', true}),
              "sed 's/,/;/g; s/$/\\r/; $d' t.csv > neu.csv && tabwende neu.csv");
    EXPECT_EQ(show("TABWENDE.OUT", Encoding::windows_1252), "iconv -f cp1252 TABWENDE.OUT");
    EXPECT_EQ(split("-t.csv", 10), "split -l 10 ./-t.csv teil");
}

TEST(Remedies, NoLinkToANameThatReachesNoFile) {
    EXPECT_FALSE(reach_by_dos_name("/nonexistent/umsatzzahlen.csv"));
    EXPECT_FALSE(reach_by_dos_name("/"));
    std::optional<std::string> remedy = reach_by_dos_name("/dev/null");
    ASSERT_TRUE(remedy);
    EXPECT_EQ(*remedy, "unter einem DOS-Namen verlinken und drehen: ln -s /dev/null tabelle.csv && tabwende tabelle.csv");
}

}  // namespace
}  // namespace tw::platform::remedies
