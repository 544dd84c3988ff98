// The interpreter's one character-set rule, which both of its builds follow: the
// locale's name decides, and where the C library knows the locale it agrees with
// the program's own converter.

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/charset.hpp"
#include "platform/posix/interpreter/charset.hpp"

namespace tw::platform::posix {
namespace {

HostCharset charset_of(std::vector<std::string> entries) {
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return charset_of_environment(environment.data());
}

TEST(InterpreterCharset, TheLocalesNameDecidesInTheCLibrarysOrder) {
    using enum HostCharset;
    struct Case {
        std::vector<std::string> environment;
        HostCharset charset;
    } cases[] = {
        {{}, ascii},
        {{"LANG=de_DE.UTF-8"}, utf8},
        {{"LANG=C.utf8"}, utf8},
        {{"LANG=de_DE.utf-8@euro"}, utf8},
        {{"LANG=de_DE"}, ascii},
        {{"LANG=de_DE.ISO-8859-15@euro"}, ascii},
        {{"LANG=de_DE.UTF-8", "LC_CTYPE=C"}, ascii},
        {{"LC_CTYPE=C.UTF-8", "LC_ALL=POSIX", "LANG=C.UTF-8"}, ascii},
        // Set but empty counts as not set.
        {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, utf8},
        // A longer name that begins alike is another variable.
        {{"LANGUAGE=de_DE.UTF-8", "LC_ALL_X=C.UTF-8", "LANG"}, ascii},
        // Of a name given twice the first entry counts, also an empty one.
        {{"LC_ALL=C.UTF-8", "LC_ALL=C"}, utf8},
        {{"LANG=", "LANG=C.UTF-8"}, ascii},
        {{"L", "LC_", "LC_CTYPE", "LC_CTYPE=C.UTF-8"}, utf8},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& entry : c.environment) shown += entry + " ";
        EXPECT_EQ(charset_of(c.environment), c.charset) << shown;
    }
}

// Where the C library has the locale, the program converts by its character set
// with iconv: the interpreter's table must read every text as that does.
TEST(InterpreterCharset, AgreesWithTheProgramsConverterInEveryLocaleTheHostHas) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    const std::vector<std::string> host_texts = {"abc", "M\xC3\xBCll", "\xE2\x96\x91", "\xE2\x82\xAC", "\xFC", "ab\xC3"};
    std::vector<std::string> dos_texts = {"abc"};
    for (int byte = 0x80; byte < 0x100; ++byte) dos_texts.emplace_back(1, static_cast<char>(byte));
    int checked = 0;
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1",
                               "de_DE@euro"}) {
        if (!std::setlocale(LC_ALL, locale)) continue;
        ++checked;
        HostCharset decided = charset_of({std::string("LC_ALL=") + locale});
        EXPECT_EQ(decided == HostCharset::utf8, std::string(nl_langinfo(CODESET)) == "UTF-8") << locale;
        for (const std::string& text : host_texts)
            EXPECT_EQ(to_cp437(text, decided), platform::to_cp437(text)) << locale << " " << text;
        for (const std::string& text : dos_texts)
            EXPECT_EQ(from_cp437(text, decided), platform::from_cp437(text)) << locale << " " << int(text[0]);
    }
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_GE(checked, 3);  // C, POSIX and C.UTF-8 are always there
}

}  // namespace
}  // namespace tw::platform::posix
