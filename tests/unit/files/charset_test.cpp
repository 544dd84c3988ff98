// The border from the host's words to code page 437.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/charset.hpp"

namespace tw::platform {
namespace {

// Switches the locale of the whole process for the life of the object. The old name is kept as a
// copy, since a later setlocale may overwrite the string it returned.
class InLocale {
public:
    explicit InLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        // A null answer means the host lacks this locale and the current one stays in force.
        available_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    bool available() const { return available_; }

private:
    std::string before_;
    bool available_ = false;
};

TEST(MarkedWords, WhatTheCodePageLacksBecomesAWildcard) {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.available());
    struct Case {
        const char* host;
        const char* cp437;
    };
    // One character becomes one mark however many bytes it has: the three bytes of the euro sign
    // give a single "?".
    for (const Case& c : std::initializer_list<Case>{
             {"daten.csv", "daten.csv"},
             {"M\xC3\xBCller.csv", "M\x81ller.csv"},
             {"\xE2\x82\xAC" "uro.csv", "?uro.csv"},
             {"\xC3\xBC\xE2\x82\xAC.csv", "\x81?.csv"},
             {"\xFF.csv", "?.csv"},
             {"ab\xC3", "ab?"},  // a character cut short at the end
         })
        EXPECT_EQ(to_cp437_marked(c.host), c.cp437) << c.host;
}

TEST(MarkedWords, AnAsciiLocaleHoldsNothingElse) {
    InLocale ascii("C");
    ASSERT_TRUE(ascii.available());
    EXPECT_EQ(to_cp437_marked("daten.csv"), "daten.csv");
    // Here the two bytes of the u umlaut are no character, so each gets its own mark.
    EXPECT_EQ(to_cp437_marked("M\xC3\xBCller"), "M??ller");
}

}  // namespace
}  // namespace tw::platform
