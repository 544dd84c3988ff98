// The pure parts of the Windows layer: the command tail and the host requests in
// it, the child's command line, environment and return code, and the error table.

#include <gtest/gtest.h>

#include "platform/windows/child_host.hpp"
#include "platform/windows/process_host.hpp"
#include "platform/windows/win32_error.hpp"

namespace {

using namespace tw::platform;
using namespace tw::platform::windows;

// The program name ends at its closing quote or, unquoted, at the first blank or tab. One
// separator after it is dropped and the rest is kept as typed, so two blanks before a leave one in
// the tail.
TEST(CommandLine, tail_is_what_follows_the_program_name) {
    struct Case {
        const wchar_t* line;
        const wchar_t* tail;
    };
    const Case cases[] = {
        {L"tabwende daten.csv", L"daten.csv"},
        {L"\"C:\\Program Files\\tw\\tabwende.exe\" daten.csv", L"daten.csv"},
        {L"\"C:\\x y\\tabwende.exe\"daten.csv", L"daten.csv"},
        {L"tabwende  a  b ", L" a  b "},  // blanks kept after the first
        {L"tabwende\tdaten.csv", L"daten.csv"},
        {L"tabwende", L""},
        {L"\"tabwende.exe\"", L""},
        {L"tabwende \"a b.csv\"", L"\"a b.csv\""},  // no quote is DOS's business
    };
    for (const Case& c : cases) EXPECT_EQ(tail_of_command_line(c.line), c.tail) << c.line;
}

// Blanks and tabs around the word are dropped, and quotes hold blanks inside one word. No word at
// all and more than one both give no request, so a help switch followed by x is left to the
// program.
TEST(CommandLine, a_host_request_is_the_tails_one_word) {
    struct Case {
        const wchar_t* tail;
        std::optional<std::wstring> word;
    };
    const Case cases[] = {
        {L"--help", L"--help"},
        {L" --version\t", L"--version"},
        {L"\"--help\"", L"--help"},  // quotes go, as the start-up code takes them
        {L"--help x", std::nullopt},
        {L"\"--help x\"", L"--help x"},
        {L"", std::nullopt},
        {L"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(only_word_of(c.tail), c.word) << c.tail;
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
    // The first byte is the length: 8 counts from the slash to 0x84, which is an umlaut a in
    // CP437. The closing carriage return is not counted and must not reach the command line.
    const std::uint8_t tail[] = {8, '/', 'C', ' ', 'c', 'o', 'p', 'y', 0x84, '\r'};
    EXPECT_EQ(child_command_line(L"C:\\windows\\system32\\cmd.exe", tail),
              L"\"C:\\windows\\system32\\cmd.exe\" /C copy\u00e4");
    // With a length of 0 no blank is left after the quoted program.
    const std::uint8_t empty[] = {0, '\r'};
    EXPECT_EQ(child_command_line(L"C:\\x.exe", empty), L"\"C:\\x.exe\"");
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
