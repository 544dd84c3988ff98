#include <gtest/gtest.h>

#include <string>

#include "platform/fake/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/console/console.hpp"

namespace tw::console {
namespace {

using platform::CellPosition;
using platform::FakeTerminal;

Literal bytes_of(const std::string& text) {
    return Literal(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
}

// The program's console over the given terminal while it lives: a run of its own,
// begun with the first use and ended, the terminal given back, when it goes.
class ConsoleOver {
public:
    explicit ConsoleOver(platform::Terminal& terminal) : in_use_(after_ending_the_run(terminal)) {}
    ~ConsoleOver() { restore(); }
    ConsoleOver(const ConsoleOver&) = delete;
    ConsoleOver& operator=(const ConsoleOver&) = delete;

private:
    // A run the console is in ends first, on the terminal it runs on.
    static platform::Terminal& after_ending_the_run(platform::Terminal& terminal) {
        restore();
        return terminal;
    }

    platform::UseFake<platform::Terminal> in_use_;
};

// The console over a fake screen of 80 x 25 whose cursor starts at row 1, column 1.
class Console : public ::testing::Test {
protected:
    explicit Console(platform::ScreenSize size = {80, 25}) : screen(size) {
        screen.cursor_answers.push_back(CellPosition{1, 1});
    }

    void redirect() { screen.output = {false, false}; }
    // A new run of the console over the same screen, its output redirected.
    void start_again_redirected() {
        restore();
        redirect();
    }
    void print(const std::string& text, bool line_end = false) { print_text(bytes_of(text), line_end); }
    CellPosition cursor() const { return {state().cursor_row, static_cast<std::uint8_t>(state().cursor_column)}; }

    FakeTerminal screen;
    ConsoleOver on_screen{screen};
};

TEST(LineFit, LineEndBeforeAnItemThatWouldRunPastTheWidth) {
    struct Case {
        int column, length, width;
        bool line_end;
    } cases[] = {
        {1, 0, 80, false},  {1, 80, 80, false}, {1, 200, 80, false}, {2, 79, 80, false},
        {2, 80, 80, true},  {81, 1, 80, true},  {81, 0, 80, false},  {82, 0, 80, true},
        {70, 19, 80, true}, {61, 9, 80, false}, {74, 7, 80, false},  {74, 8, 80, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_end_first(c.column, c.length, c.width), c.line_end)
            << c.column << " " << c.length << " " << c.width;
}

TEST_F(Console, SixtyDotsThenTheClosingListBreaksBeforeItsLastText) {
    for (int i = 0; i < 60; ++i) print(".");
    print("Insgesamt");
    print_number(10);
    print("Zeilen verarbeitet.", true);
    EXPECT_EQ(screen.row_text(1), std::string(60, '.') + "Insgesamt 10");
    EXPECT_EQ(screen.row_text(2), "Zeilen verarbeitet.");
    EXPECT_EQ(cursor(), (CellPosition{3, 1}));
}

TEST_F(Console, SixtyDotsThenTheClosingListRedirected) {
    redirect();
    for (int i = 0; i < 60; ++i) print(".");
    print("Insgesamt");
    print_number(10);
    print("Zeilen verarbeitet.", true);
    EXPECT_EQ(screen.output_bytes, std::string(60, '.') + "Insgesamt 10 \r\nZeilen verarbeitet.\r\n");
}

TEST_F(Console, EightyDotsFillARowAndTheNextStartsTheNextRow) {
    for (int i = 0; i < 80; ++i) print(".");
    EXPECT_EQ(cursor(), (CellPosition{1, 81}));
    print(".");
    EXPECT_EQ(screen.row_text(1), std::string(80, '.'));
    EXPECT_EQ(screen.row_text(2), ".");
    EXPECT_EQ(cursor(), (CellPosition{2, 2}));

    start_again_redirected();
    for (int i = 0; i < 81; ++i) print_text(bytes_of("."), false);
    EXPECT_EQ(screen.output_bytes, std::string(80, '.') + "\r\n.");
}

TEST_F(Console, ARowOfExactlyTheWidthEndedLeavesNoEmptyRow) {
    print(std::string(80, 'x'), true);
    print("next", true);
    EXPECT_EQ(screen.row_text(1), std::string(80, 'x'));
    EXPECT_EQ(screen.row_text(2), "next");

    start_again_redirected();
    print_text(bytes_of(std::string(80, 'x')), true);
    EXPECT_EQ(screen.output_bytes, std::string(80, 'x') + "\r\n");
}

TEST_F(Console, ATextLongerThanTheWidthGetsNoLineEndBeforeIt) {
    print("ab");
    print(std::string(70, 'y'));  // fits: columns 3 to 72
    print(std::string(100, 'z'));
    EXPECT_EQ(screen.row_text(1), "ab" + std::string(70, 'y'));
    EXPECT_EQ(screen.row_text(2), std::string(80, 'z'));
    EXPECT_EQ(screen.row_text(3), std::string(20, 'z'));

    start_again_redirected();
    print_text(bytes_of(std::string(100, 'z')), true);
    EXPECT_EQ(screen.output_bytes, std::string(100, 'z') + "\r\n");
}

TEST_F(Console, ItemsJoinWithNothingBetweenThem) {
    print("Es gibt ein Maximum von");
    print_number(5);
    print("Spalten.", true);
    print("Wert");
    print_number(-3);
    print("!", true);
    EXPECT_EQ(screen.row_text(1), "Es gibt ein Maximum von 5 Spalten.");
    EXPECT_EQ(screen.row_text(2), "Wert-3 !");
}

TEST_F(Console, ANumberItemAtTheEndOfARowMovesWhole) {
    print(std::string(78, '-'));
    print_number(12);  // " 12 " needs columns 79 to 82
    EXPECT_EQ(screen.row_text(1), std::string(78, '-'));
    EXPECT_EQ(screen.row_text(2), " 12");
}

TEST_F(Console, IntermediateTextsAreReleased) {
    std::uint32_t held = string_pool.held();
    int pending = string_pool.pending();
    print_text(Temp::copy_of(bytes_of(std::string(40, 'q')).bytes()), true);
    EXPECT_EQ(string_pool.held(), held);
    EXPECT_EQ(string_pool.pending(), pending);
    EXPECT_EQ(screen.row_text(1), std::string(40, 'q'));
}

TEST_F(Console, CodePageBytesGoOutUnchanged) {
    const std::string umlauts = "\x81\x84\x94\xE1";
    print(umlauts, true);
    EXPECT_EQ(screen.row_text(1), umlauts);
    start_again_redirected();
    print_text(bytes_of(umlauts), true);
    EXPECT_EQ(screen.output_bytes, umlauts + "\r\n");
}

TEST_F(Console, ControlBytesOnTheScreen) {
    struct Case {
        const char* name;
        CellPosition from;
        std::string bytes;
        CellPosition to;
    } cases[] = {
        {"tab from column 1", {5, 1}, "\t", {5, 9}},
        {"tab from column 8", {5, 8}, "\t", {5, 9}},
        {"tab from column 9", {5, 9}, "\t", {5, 17}},
        {"tab at a full row", {5, 1}, std::string(80, 'x') + "\t", {6, 9}},
        {"line feed", {5, 40}, "\n", {6, 1}},
        {"carriage return", {5, 40}, "\r", {6, 1}},
        {"line end at a full row", {5, 1}, std::string(80, 'x') + "\r", {6, 1}},
        {"vertical tab", {5, 40}, "\x0B", {1, 1}},
        {"right", {5, 40}, "\x1C", {5, 41}},
        {"right from the last column", {5, 80}, "\x1C", {6, 1}},
        {"right at the window's corner", {24, 80}, "\x1C", {24, 80}},
        {"left", {5, 40}, "\x1D", {5, 39}},
        {"left from column 1", {5, 1}, "\x1D", {4, 80}},
        {"left at the window's top", {1, 1}, "\x1D", {1, 1}},
        {"up", {5, 40}, "\x1E", {4, 40}},
        {"up at the top", {1, 40}, "\x1E", {1, 40}},
        {"down", {5, 40}, "\x1F", {6, 40}},
        {"down at the bottom stays out of row R", {24, 40}, "\x1F", {24, 40}},
        {"bell", {5, 40}, "\x07", {5, 40}},
        {"other control bytes show", {5, 40}, std::string("\x00\x01\x1B", 3), {5, 43}},
    };
    for (const Case& c : cases) {
        FakeTerminal fake;
        fake.cursor_answers.push_back(c.from);
        ConsoleOver on_fake{fake};
        print_text(bytes_of(c.bytes), false);
        CellPosition to{state().cursor_row, static_cast<std::uint8_t>(state().cursor_column)};
        EXPECT_EQ(to, c.to) << c.name << ": row " << int(to.row) << " column " << int(to.column);
        EXPECT_EQ(fake.scrolls, 0) << c.name;
    }
}

TEST_F(Console, TabsShowBlanksAndShownControlBytesKeepTheirCells) {
    print("ab\tc\x01\x1B");
    EXPECT_EQ(screen.row_text(1), "ab      c\x01\x1B");
    EXPECT_EQ(screen.beeps, 0);
    print("\x07");
    EXPECT_EQ(screen.beeps, 1);
    EXPECT_EQ(screen.row_text(1), "ab      c\x01\x1B");
}

TEST_F(Console, FormFeedClearsTheScreen) {
    print("one", true);
    print("two\x0Cthree");
    EXPECT_EQ(screen.row_text(1), "three");
    EXPECT_EQ(screen.row_text(2), "");
}

TEST_F(Console, ALineEndOnTheWindowsBottomScrollsItAndLeavesRowRAlone) {
    clear_screen();
    screen.draw(25, 1, "status row");
    for (int row = 1; row <= 24; ++row) print("row " + std::to_string(row), true);
    EXPECT_EQ(screen.scrolls, 1);
    EXPECT_EQ(screen.row_text(1), "row 2");
    EXPECT_EQ(screen.row_text(23), "row 24");
    EXPECT_EQ(screen.row_text(24), "");
    EXPECT_EQ(screen.row_text(25), "status row");
    EXPECT_EQ(cursor(), (CellPosition{24, 1}));
    // A wrap on the bottom row scrolls as well.
    print(std::string(81, 'w'));
    EXPECT_EQ(screen.row_text(23), std::string(80, 'w'));
    EXPECT_EQ(screen.row_text(24), "w");
    EXPECT_EQ(screen.row_text(25), "status row");
}

TEST_F(Console, ClearingBlanksEverythingAndHomesTheCursor) {
    screen.draw(3, 5, "old");
    screen.draw(25, 1, "last row");
    print("text");
    clear_screen();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), "") << row;
    EXPECT_EQ(cursor(), (CellPosition{1, 1}));
    EXPECT_FALSE(screen.cursor_visible);
    EXPECT_EQ(screen.scrolls, 0);
}

TEST(ConsoleStart, ACursorOnRowRMovesUpAndTheWindowScrollsAtFirstUse) {
    FakeTerminal screen;
    screen.draw(24, 1, "prompt line");
    screen.draw(25, 1, "$ tabwende");
    screen.cursor_answers.push_back(CellPosition{25, 11});
    ConsoleOver on_screen{screen};
    start();
    EXPECT_EQ(state().cursor_row, 24);
    EXPECT_EQ(state().cursor_column, 11);
    EXPECT_EQ(screen.scrolls, 0);
    print_text(bytes_of("x"), false);
    EXPECT_EQ(screen.scrolls, 1);
    EXPECT_EQ(screen.row_text(23), "prompt line");
    EXPECT_EQ(screen.row_text(24), "          x");
    EXPECT_EQ(screen.row_text(25), "$ tabwende");
}

TEST(ConsoleStart, AScreenThatCannotTellHasTheCursorOnItsLastRow) {
    FakeTerminal screen({40, 10});
    ConsoleOver on_screen{screen};
    clear_screen();
    EXPECT_EQ(screen.scrolls, 1);
    EXPECT_EQ(state().columns, 40);
    EXPECT_EQ(state().rows, 10);
    EXPECT_EQ(state().window_bottom, 9);
}

TEST(ConsoleStart, DeviceInformationDecidesTheForm) {
    struct Case {
        platform::DeviceInformation input, output;
        bool input_console, output_console;
    } cases[] = {
        {{true, true}, {true, true}, true, true},
        {{false, false}, {true, true}, false, true},
        {{true, true}, {true, false}, true, false},  // the null device
        {{true, false}, {false, true}, false, false},
    };
    for (const Case& c : cases) {
        FakeTerminal screen;
        screen.input = c.input;
        screen.output = c.output;
        ConsoleOver on_screen{screen};
        EXPECT_EQ(input_is_console(), c.input_console);
        EXPECT_EQ(output_is_console(), c.output_console);
        EXPECT_EQ(state().redirected, !c.output_console);
    }
}

TEST_F(Console, RedirectedBytes) {
    redirect();
    struct Case {
        std::string bytes, written;
        int column;
    } cases[] = {
        {"abc", "abc", 4},
        {"a\rb", "a\r\nb", 2},
        {"a\nb", "a\r\nb", 2},
        {"a\tb", "a\tb", 10},
        {"abcdefgh\t", "abcdefgh\t", 17},
        {"x\x0B", "x\x0B", 1},
        {"x\x0C", "x\x0C", 1},
        {"\x07\x1C\x81", "\x07\x1C\x81", 4},
    };
    for (const Case& c : cases) {
        FakeTerminal fake;
        fake.output = {false, false};
        ConsoleOver on_fake{fake};
        print_text(bytes_of(c.bytes), false);
        EXPECT_EQ(fake.output_bytes, c.written) << c.bytes;
        EXPECT_EQ(state().output_column, c.column) << c.bytes;
        EXPECT_EQ(fake.beeps, 0);
        EXPECT_EQ(fake.scrolls, 0);
    }
}

TEST_F(Console, RedirectedClearingBlanksTheScreenAndWritesNothing) {
    redirect();
    screen.draw(2, 1, "old");
    print("ab");
    clear_screen();
    EXPECT_EQ(screen.row_text(2), "");
    EXPECT_EQ(screen.output_bytes, "ab");
    EXPECT_EQ(state().output_column, 3);
    print(std::string(78, 'c'));
    EXPECT_EQ(screen.output_bytes, "ab" + std::string(78, 'c'));
    // Nothing printed reaches the screen.
    EXPECT_EQ(screen.row_text(1), "");
}

TEST_F(Console, ARedirectedLineLongerThanAByteStillEndsBeforeTheNextItem) {
    redirect();
    print(std::string(300, 'l'));
    EXPECT_EQ(state().output_column, 301);
    print("x");
    EXPECT_EQ(screen.output_bytes, std::string(300, 'l') + "\r\nx");
}

TEST_F(Console, PrinterEcho) {
    toggle_printer_echo();
    EXPECT_TRUE(state().printer_echo);
    print("ab\tc", true);
    // The new row of a pending wrap sends nothing; a line end sends CR.
    print(std::string(81, 'd'), true);
    print("\x07\n");
    toggle_printer_echo();
    print("off", true);
    EXPECT_EQ(screen.printer_bytes, "ab      \tc\r" + std::string(81, 'd') + "\r\x07\r\n");

    FakeTerminal fake;
    fake.output = {false, false};
    ConsoleOver on_fake{fake};
    toggle_printer_echo();
    print_text(bytes_of("text"), true);
    EXPECT_EQ(fake.printer_bytes, "");
}

TEST_F(Console, ReportsAreWrittenAtTheCursorAndMoveItToTheNextRow) {
    clear_screen();
    for (int i = 0; i < 3; ++i) print(".");
    report_bytes(bytes_of("*Unterbrochen*").bytes());
    EXPECT_EQ(screen.row_text(1), "...*Unterbrochen*");
    report_line_end();
    EXPECT_EQ(cursor(), (CellPosition{2, 1}));
    report_bytes(bytes_of("\r\nR6002\r\n").bytes());
    EXPECT_EQ(screen.row_text(3), "R6002");
    EXPECT_EQ(cursor(), (CellPosition{4, 1}));
    EXPECT_EQ(screen.output_bytes, "");
    EXPECT_EQ(screen.printer_bytes, "");
}

TEST_F(Console, AReportLineEndAfterAFullRowAdvancesOneRow) {
    clear_screen();
    print(std::string(80, '.'));
    report_line_end();
    report_bytes(bytes_of("STOP").bytes());
    EXPECT_EQ(screen.row_text(2), "STOP");
}

TEST_F(Console, AReportLineEndOnTheWindowsBottomScrolls) {
    clear_screen();
    screen.draw(25, 1, "status row");
    for (int row = 1; row <= 24; ++row) report_line_end();
    EXPECT_EQ(screen.scrolls, 1);
    EXPECT_EQ(cursor(), (CellPosition{24, 1}));
    EXPECT_EQ(screen.row_text(25), "status row");
}

TEST_F(Console, RedirectedReportsGoStraightToStandardOutput) {
    redirect();
    clear_screen();
    print("Syntax", true);
    report_line_end();
    report_bytes(bytes_of("STOP").bytes());
    report_line_end();
    EXPECT_EQ(screen.output_bytes, "Syntax\r\n\r\nSTOP\r\n");
    EXPECT_EQ(screen.row_text(1), "");
    EXPECT_EQ(cursor(), (CellPosition{3, 1}));
    EXPECT_EQ(screen.flushed_output, screen.output_bytes);
}

TEST_F(Console, AroundAChildThatMayWriteTheCursorIsShownAndTakenBack) {
    clear_screen();
    print("line", true);
    print("ab");
    before_child(false);
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(screen.cursor, (CellPosition{2, 3}));
    screen.cursor_answers.push_back(CellPosition{7, 12});
    after_child(true);
    EXPECT_FALSE(screen.cursor_visible);
    EXPECT_EQ(cursor(), (CellPosition{7, 12}));

    // A child that leaves the cursor on row R: a line end follows at once.
    before_child(false);
    screen.cursor_answers.push_back(CellPosition{25, 30});
    after_child(true);
    EXPECT_EQ(cursor(), (CellPosition{24, 1}));
    EXPECT_EQ(screen.scrolls, 1);

    // A screen that cannot tell: the output position stays.
    before_child(false);
    after_child(true);
    EXPECT_EQ(cursor(), (CellPosition{24, 1}));
}

TEST_F(Console, AFullRowSurvivesAChildThatDidNotMoveTheCursor) {
    clear_screen();
    print(std::string(80, '.'));
    ASSERT_EQ(cursor(), (CellPosition{1, 81}));
    const int questions = screen.cursor_questions;
    const int visibility_changes = screen.cursor_visibility_changes;

    // A silent child: no question, the cursor neither shown nor hidden.
    before_child(true);
    EXPECT_EQ(screen.cursor, (CellPosition{1, 80}));
    after_child(false);
    EXPECT_EQ(screen.cursor_questions, questions);
    EXPECT_EQ(screen.cursor_visibility_changes, visibility_changes);
    EXPECT_EQ(cursor(), (CellPosition{1, 81}));

    // One that may have written but left the cursor where it was shown.
    before_child(false);
    screen.cursor_answers.push_back(CellPosition{1, 80});
    after_child(true);
    EXPECT_EQ(screen.cursor_questions, questions + 1);
    EXPECT_EQ(cursor(), (CellPosition{1, 81}));

    print(".");
    EXPECT_EQ(screen.row_text(2), ".");
    EXPECT_EQ(screen.row_text(1), std::string(80, '.'));
}

TEST_F(Console, RestoreShowsTheCursorAtTheOutputPosition) {
    clear_screen();
    print(std::string(80, 'f'));
    restore();
    EXPECT_TRUE(screen.restored);
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(screen.cursor, (CellPosition{1, 80}));
}

TEST_F(Console, OutputIsWrittenOutByEveryPrintAndBeforeWaits) {
    redirect();
    print("a");
    EXPECT_EQ(screen.flushed_output, "a");
    report_bytes(bytes_of("b").bytes());
    before_child(true);
    EXPECT_EQ(screen.flushed_output, "ab");
}

}  // namespace
}  // namespace tw::console
