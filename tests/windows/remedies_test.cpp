// The remedies of the hints in cmd.exe's words: names quoted as cmd.exe reads them,
// the short name Windows keeps for a long one, and the commands of PowerShell.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/remedies.hpp"

namespace {

using namespace tw::platform::remedies;

TEST(Remedies, a_name_is_one_word_of_cmd) {
    struct Case {
        std::string_view name;
        std::string_view word;
    };
    const Case cases[] = {
        {"kunden.csv", "kunden.csv"},
        {"daten/kunden.csv", "daten\\kunden.csv"},
        {"C:\\Daten\\KUND~1.CSV", "C:\\Daten\\KUND~1.CSV"},
        {"Kundenliste 2024.csv", "\"Kundenliste 2024.csv\""},
        {"a&b.csv", "\"a&b.csv\""},
        {"(1).csv", "\"(1).csv\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.name), c.word) << c.name;
    EXPECT_TRUE(looks_like_option("/hilfe"));
    EXPECT_TRUE(looks_like_option("-V"));
    EXPECT_FALSE(looks_like_option("kunden.csv"));
}

TEST(Remedies, conversions_are_one_powershell_command_and_the_run_after_it) {
    EXPECT_EQ(convert("it's.csv", "neu.csv", {true, ',', true}),
              "powershell -NoProfile -Command \"(Get-Content 'it''s.csv' -Encoding Oem) -replace ',', ';' | "
              "Select-Object -SkipLast 1 | Set-Content 'neu.csv' -Encoding Oem\" && tabwende neu.csv");
    EXPECT_EQ(code_page_437_view(), "type");
}

TEST(Remedies, a_long_name_is_reached_by_its_short_name_and_a_missing_one_by_none) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    std::wstring path = std::wstring(folder) + L"Kundenliste der Filiale.csv";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::string typed;
    for (wchar_t c : path) typed += static_cast<char>(c);
    std::optional<std::string> remedy = reach_by_dos_name(typed);
    DeleteFileW(path.c_str());
    ASSERT_TRUE(remedy);
    EXPECT_TRUE(remedy->starts_with("den kurzen Namen nehmen, den dir /x zeigt: tabwende ")) << *remedy;
    EXPECT_NE(remedy->find('~'), std::string::npos) << *remedy;
    EXPECT_FALSE(reach_by_dos_name(typed));
}

}  // namespace
