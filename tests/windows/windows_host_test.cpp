// The pure parts of the Windows layer: the words of the command line, the child's
// command line, environment and return code, and the error table.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/windows/child_host.hpp"
#include "platform/windows/process_host.hpp"
#include "platform/windows/win32_error.hpp"

namespace {

using namespace tw::platform;
using namespace tw::platform::windows;

TEST(CommandLine, words_are_the_c_runtimes_argv_after_the_program_name) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> words;
    };
    const Case cases[] = {
        {L"tabwende daten.csv", {L"daten.csv"}},
        {L"\"C:\\Program Files\\tw\\tabwende.exe\" daten.csv", {L"daten.csv"}},
        {L"\"C:\\x y\\tabwende.exe\"daten.csv", {L"daten.csv"}},
        {L"\"C:\\tw\\\" daten.csv", {L"daten.csv"}},  // the name knows no backslash rule
        {L"tabwende", {}},
        {L"\"tabwende.exe\"", {}},
        {L"tabwende\tdaten.csv", {L"daten.csv"}},
        // cmd's completion quotes the name; a redirection leaves its blanks behind.
        {L"tabwende \"kunden.csv\"", {L"kunden.csv"}},
        {L"tabwende lf.csv   ", {L"lf.csv"}},
        {L"tabwende  a \t b ", {L"a", L"b"}},
        {L"tabwende \"Kunden Liste.csv\"", {L"Kunden Liste.csv"}},
        {L"tabwende Kunden\" \"Liste.csv", {L"Kunden Liste.csv"}},
        {L"tabwende \"\"", {L""}},
        {L"tabwende \"--help\"", {L"--help"}},
        {L"tabwende \"offen", {L"offen"}},
        // Backslashes count only before a quote: 2n give n and a quote that groups,
        // 2n + 1 give n and a quote of the word's.
        {L"tabwende C:\\DATEN\\X.CSV", {L"C:\\DATEN\\X.CSV"}},
        {L"tabwende \"C:\\DATEN\\\" x", {L"C:\\DATEN\" x"}},
        {L"tabwende \"C:\\DATEN\\\\\" x", {L"C:\\DATEN\\", L"x"}},
        {L"tabwende a\\\\b d\"e f\"g h", {L"a\\\\b", L"de fg", L"h"}},
        {L"tabwende a\\\\\\\"b c d", {L"a\\\"b", L"c", L"d"}},
        {L"tabwende a\\\\\\\\\"b c\" d e", {L"a\\\\b c", L"d", L"e"}},
        // Within quotes two quotes are one of the word's.
        {L"tabwende a\"b\"\" c d", {L"ab\" c d"}},
        {L"tabwende \"a \"\"b\"\" c\"", {L"a \"b\" c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(arguments_of_command_line(c.line), c.words) << c.line;
}

TEST(CommandLine, redirected_text_has_cr_lf_and_the_code_page) {
    // The literal is split after \xe1 because a hex escape would otherwise take the following e as
    // another digit.
    EXPECT_EQ(redirected_text_of(L"Gr\u00f6\u00dfe\nx\n", 437), "Gr\x94\xe1" "e\r\nx\r\n");
    // The same letter is 0x84 in code page 437 and 0xE4 in 1252, so the page passed in decides the
    // byte.
    EXPECT_EQ(redirected_text_of(L"h\u00e4lt\n", 1252), "h\xe4lt\r\n");
    EXPECT_EQ(redirected_text_of(L"", 437), "");
}

TEST(ChildStart, command_line_quotes_the_program_and_takes_the_tail_text) {
    const std::uint8_t tail[] = {8, '/', 'C', ' ', 'c', 'o', 'p', 'y', 0x84, '\r'};
    EXPECT_EQ(child_command_line(L"C:\\x\\shell.exe", tail), L"\"C:\\x\\shell.exe\" /C copy\u00e4");
    const std::uint8_t empty[] = {0, '\r'};
    EXPECT_EQ(child_command_line(L"C:\\x.exe", empty), L"\"C:\\x.exe\"");
}

// cmd.exe runs the user's AutoRun commands before a /C without /D; any other
// interpreter gets the tail as DOS built it.
TEST(ChildStart, cmd_exe_gets_d_before_its_c) {
    const std::string_view copy = "/C copy TABWENDE.TMP TABWENDE.OUT >nul";
    const std::string bytes = static_cast<char>(copy.size()) + std::string(copy) + '\r';
    const std::span tail(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    struct Case {
        const wchar_t* program;
        const wchar_t* switches;
    };
    const Case cases[] = {
        {L"C:\\windows\\system32\\cmd.exe", L"/D /C"},
        {L"C:\\WINDOWS\\SYSTEM32\\CMD.EXE", L"/D /C"},
        {L"C:/Windows/System32/Cmd.Exe", L"/D /C"},
        {L"D:cmd.exe", L"/D /C"},
        {L"C:\\x\\command.com", L"/C"},
        {L"C:\\x\\mycmd.exe", L"/C"},
        {L"C:\\cmd.exe\\shell.exe", L"/C"},
        {L"C:\\x\\cmd.exe.bak", L"/C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(child_command_line(c.program, tail),
                  L"\"" + std::wstring(c.program) + L"\" " + c.switches + L" copy TABWENDE.TMP TABWENDE.OUT >nul")
            << c.program;
    // The interpreter for the user keeps the AutoRun its user set up.
    const std::uint8_t empty[] = {0, '\r'};
    EXPECT_EQ(child_command_line(L"C:\\windows\\system32\\cmd.exe", empty), L"\"C:\\windows\\system32\\cmd.exe\"");
}

TEST(ChildStart, a_command_of_the_program_gets_copycmd_y_whatever_the_user_set) {
    using namespace std::string_literals;
    // Each entry ends in a NUL and one more NUL closes the block. The s suffix keeps those inner
    // NULs in the expected string, where a plain literal would be taken to end at the first.
    EXPECT_EQ(child_environment({L"=C:=C:\\tmp", L"Path=C:\\windows"}, true),
              L"=C:=C:\\tmp\0Path=C:\\windows\0COPYCMD=/Y\0\0"s);
    // The user's switches, in any case of the name, would make the copy ask.
    EXPECT_EQ(child_environment({L"CopyCmd=/-Y", L"A=1"}, true), L"A=1\0COPYCMD=/Y\0\0"s);
    // The whole name is compared, so a variable that merely begins with COPYCMD stays.
    EXPECT_EQ(child_environment({L"COPYCMDX=1"}, true), L"COPYCMDX=1\0COPYCMD=/Y\0\0"s);
    // The interpreter for the user asks as the user set it.
    EXPECT_EQ(child_environment({L"CopyCmd=/-Y"}, false), L"CopyCmd=/-Y\0\0"s);
    EXPECT_EQ(child_environment({L"A=1"}, false), L"A=1\0\0"s);
}

TEST(ChildStart, return_code_as_on_linux) {
    EXPECT_EQ(exit_status_of(0), 0);
    EXPECT_EQ(exit_status_of(1), 1);
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by Ctrl-C.
    EXPECT_EQ(exit_status_of(STATUS_CONTROL_C_EXIT), 130);
    // The status is 0xC0000005, whose low byte is 5; the expected 255 shows that it is not simply
    // cut down to a byte.
    EXPECT_EQ(exit_status_of(STATUS_ACCESS_VIOLATION), 255);
}

// An answer has separate parts for a DOS error number, a critical error and a full disk, and each
// line checks the part that its Win32 error is meant to fill. Some errors share an answer: an
// invalid name counts as a path not found, and a lost network name as access denied.
TEST(Win32Errors, become_the_dos_answers) {
    EXPECT_EQ(dos_answer_of(ERROR_FILE_NOT_FOUND).dos, dos_error::file_not_found);
    EXPECT_EQ(dos_answer_of(ERROR_PATH_NOT_FOUND).dos, dos_error::path_not_found);
    EXPECT_EQ(dos_answer_of(ERROR_INVALID_NAME).dos, dos_error::path_not_found);
    EXPECT_EQ(dos_answer_of(ERROR_ACCESS_DENIED).dos, dos_error::access_denied);
    EXPECT_EQ(dos_answer_of(ERROR_SHARING_VIOLATION).dos, dos_error::sharing_violation);
    EXPECT_EQ(dos_answer_of(ERROR_NOT_ENOUGH_MEMORY).dos, dos_error::not_enough_memory);
    EXPECT_EQ(dos_answer_of(ERROR_WRITE_PROTECT).critical, Critical::write_protected);
    EXPECT_EQ(dos_answer_of(ERROR_NOT_READY).critical, Critical::not_ready);
    EXPECT_TRUE(dos_answer_of(ERROR_DISK_FULL).disk_full);
    EXPECT_EQ(dos_answer_of(ERROR_NETNAME_DELETED).dos, dos_error::access_denied);
}

}  // namespace
