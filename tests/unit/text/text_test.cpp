#include "services/text/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/process.hpp"
#include "platform/fake/use_fake.hpp"

namespace tw {
namespace {

using namespace std::literals;

// Raw CP437 bytes as a literal text; the bytes must outlive it.
Literal bytes_of(std::string_view bytes) {
    return Literal(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
}

std::string string_of(const TextBytes& text) { return {reinterpret_cast<const char*>(text.data()), text.length()}; }

template <class Operation>
void expect_error(int number, Operation operation, const Site& site = Site::current()) {
    try {
        operation();
    } catch (const run::Raised& raised) {
        EXPECT_EQ(raised.code.value, number) << "raised at line " << site.line();
        return;
    }
    ADD_FAILURE() << "error " << number << " not raised at line " << site.line();
}

// Leaves exactly `bytes` of room for texts by letting a channel hold the rest.
void leave_room(std::uint32_t bytes) {
    ASSERT_GE(string_pool.free_room(), bytes);
    string_pool.take_channel_room(string_pool.free_room() - bytes);
}

class Texts : public ::testing::Test {
protected:
    void SetUp() override { string_pool.reset(StringPool::full_capacity); }
    void TearDown() override {
        // Every raise unwinds the service entry it happened in.
        EXPECT_EQ(run::detail::service_depth, 0);
    }
};

TEST_F(Texts, CostIsTheEvenLengthPlusTheOwnerWord) {
    const std::string bytes(32767, 'x');
    struct Case {
        std::uint16_t length;
        std::uint32_t cost;
    } cases[] = {{0, 0}, {1, 4}, {2, 4}, {3, 6}, {4, 6}, {126, 128}, {32766, 32768}, {32767, 32770}};
    for (const Case& c : cases) {
        {
            Text variable;
            assign(variable, bytes_of(std::string_view(bytes).substr(0, c.length)));
            EXPECT_EQ(string_pool.held(), c.cost) << c.length;
        }
        Temp intermediate = left(bytes_of(bytes), static_cast<std::int16_t>(c.length));
        EXPECT_EQ(string_pool.held(), c.cost) << c.length;
        EXPECT_EQ(string_pool.pending(), c.length == 0 ? 0 : 1) << c.length;
    }
}

TEST_F(Texts, PoolLimitsAtTheirEdges) {
    const std::string bytes(30180, 'x');
    const Literal text_30178 = bytes_of(std::string_view(bytes).substr(0, 30178));
    const Literal text_30180 = bytes_of(bytes);
    {
        Text first, second, third;
        assign(first, text_30178);
        assign(second, text_30178);
        EXPECT_EQ(string_pool.held(), 60360u);
        expect_error(14, [&] { assign(third, bytes_of("x")); });
    }
    EXPECT_EQ(string_pool.held(), 0u);
    {
        Text first, second;
        assign(first, text_30180);
        expect_error(14, [&] { assign(second, text_30180); });
        // The failing operation creates no text.
        EXPECT_TRUE(second.empty());
        EXPECT_EQ(string_pool.held(), 30182u);
    }
}

TEST_F(Texts, JoinPeakHoldsBothOperandsAndTheResult) {
    const std::string bytes(16384, 'x');
    auto piece = [&](std::uint16_t length) { return bytes_of(std::string_view(bytes).substr(0, length)); };
    {
        Text a, b;
        assign(a, piece(15000));
        assign(b, piece(15000));
        Temp joined = join(a, b);
        EXPECT_EQ(joined.length(), 30000);
        EXPECT_EQ(string_pool.held(), 60006u);
    }
    {
        Text a, b;
        assign(a, piece(15100));
        assign(b, piece(15100));
        expect_error(14, [&] { join(a, b); });
        EXPECT_EQ(string_pool.held(), 30204u);
        EXPECT_EQ(string_pool.pending(), 0);
    }
    // The lengths are tested before any room is sought.
    for (std::uint32_t room : {StringPool::full_capacity - 2 * StringPool::cost(16384), 0u}) {
        string_pool.reset(StringPool::full_capacity);
        Text a, b;
        assign(a, piece(16384));
        assign(b, piece(16384));
        leave_room(room);
        expect_error(5, [&] { join(a, b); });
    }
    // A total of 32767 bytes passes the length test and then finds no room.
    string_pool.reset(StringPool::full_capacity);
    Text a, b;
    assign(a, piece(16384));
    assign(b, piece(16383));
    expect_error(14, [&] { join(a, b); });
}

TEST_F(Texts, AssignTakesOverAnIntermediateWithoutACopy) {
    const std::string bytes(200, 'y');
    Text variable;
    assign(variable, bytes_of(std::string_view(bytes).substr(0, 100)));
    Temp intermediate = left(bytes_of(bytes), 150);
    const std::uint8_t* storage = intermediate.data();
    leave_room(0);
    assign(variable, std::move(intermediate));
    EXPECT_EQ(variable.data(), storage);
    EXPECT_EQ(variable.length(), 150);
    EXPECT_EQ(string_pool.held(), StringPool::cost(150));
    EXPECT_EQ(string_pool.pending(), 0);
}

TEST_F(Texts, AssignCopiesWhileThePreviousTextIsHeld) {
    const std::string old_bytes(100, 'o');
    const std::string new_bytes(60, 'n');
    for (bool from_variable : {false, true}) {
        for (std::uint32_t room : {StringPool::cost(60) - 1, StringPool::cost(60)}) {
            string_pool.reset(StringPool::full_capacity);
            Text variable, source;
            assign(variable, bytes_of(old_bytes));
            if (from_variable) assign(source, bytes_of(new_bytes));
            leave_room(room);
            auto assign_new = [&] {
                if (from_variable)
                    assign(variable, source);
                else
                    assign(variable, bytes_of(new_bytes));
            };
            if (room < StringPool::cost(60)) {
                expect_error(14, assign_new);
                EXPECT_EQ(string_of(variable), old_bytes);
            } else {
                assign_new();
                EXPECT_EQ(string_of(variable), new_bytes);
                EXPECT_EQ(string_of(source), from_variable ? new_bytes : "");
                EXPECT_EQ(string_pool.free_room(), StringPool::cost(100));
            }
        }
    }
    // A variable assigned its own text keeps it, through a copy.
    string_pool.reset(StringPool::full_capacity);
    {
        Text variable;
        assign(variable, bytes_of(old_bytes));
        leave_room(StringPool::cost(100));
        assign(variable, variable);
        EXPECT_EQ(string_of(variable), old_bytes);
        EXPECT_EQ(string_pool.held(), StringPool::cost(100));
    }
    // The empty text needs no room and gives the previous text back.
    string_pool.reset(StringPool::full_capacity);
    Text variable;
    assign(variable, bytes_of(old_bytes));
    leave_room(0);
    assign(variable, Literal());
    EXPECT_TRUE(variable.empty());
    EXPECT_EQ(string_pool.held(), 0u);
}

// Each operation runs with exactly the room its result needs beside what it still
// holds, and with one byte less; intermediate arguments are made before the room is
// cut, so an operation that released them too early would get by with less.
TEST_F(Texts, TextsHeldWhileEachOperationCreatesItsResult) {
    static constexpr Cp437String ten{"ABCDEFGHIJ"};
    static constexpr Cp437String twenty{"abcdefghijklmnopqrst"};
    platform::FakeProcess host;
    host.tail = {' ', ' ', 'a', 'b', 'c', '\r'};
    platform::UseFake host_in_use(host);

    struct Case {
        const char* name;
        std::uint32_t needed;  // room beyond what the operation's arguments hold
        std::function<void(std::uint32_t room)> run;
    } cases[] = {
        {"join of intermediates", StringPool::cost(30),
         [](std::uint32_t room) {
             Temp a = left(ten, 10), b = left(twenty, 20);
             leave_room(room);
             EXPECT_EQ(string_of(join(std::move(a), std::move(b))), "ABCDEFGHIJabcdefghijklmnopqrst");
         }},
        {"join of variables", StringPool::cost(30),
         [](std::uint32_t room) {
             Text a, b;
             assign(a, ten);
             assign(b, twenty);
             leave_room(room);
             join(a, b);
         }},
        {"left of an intermediate", StringPool::cost(5),
         [](std::uint32_t room) {
             Temp s = left(twenty, 20);
             leave_room(room);
             EXPECT_EQ(string_of(left(std::move(s), 5)), "abcde");
         }},
        {"mid of an intermediate", StringPool::cost(5),
         [](std::uint32_t room) {
             Temp s = left(twenty, 20);
             leave_room(room);
             EXPECT_EQ(string_of(mid(std::move(s), 3, 5)), "cdefg");
         }},
        {"to_lower of an intermediate", StringPool::cost(10),
         [](std::uint32_t room) {
             Temp s = left(ten, 10);
             leave_room(room);
             EXPECT_EQ(string_of(to_lower(std::move(s))), "abcdefghij");
         }},
        {"command_tail", StringPool::cost(3),
         [](std::uint32_t room) {
             leave_room(room);
             EXPECT_EQ(string_of(command_tail()), "ABC");
         }},
        {"assign of an intermediate", 0,
         [](std::uint32_t room) {
             Text variable;
             assign(variable, twenty);
             Temp s = left(ten, 10);
             leave_room(room);
             assign(variable, std::move(s));
         }},
        {"compare, length and find of intermediates", 0,
         [](std::uint32_t room) {
             Temp a = left(ten, 10), b = left(ten, 10), c = left(ten, 10), d = left(ten, 3), e = left(ten, 2);
             leave_room(room);
             EXPECT_EQ(compare(std::move(a), std::move(b)), 0);
             EXPECT_EQ(length(std::move(c)), 10);
             EXPECT_EQ(find(std::move(d), std::move(e)), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        string_pool.reset(StringPool::full_capacity);
        c.run(c.needed);
        // Whatever the operation consumed or made is released again.
        EXPECT_EQ(string_pool.held(), 0u);
        EXPECT_EQ(string_pool.pending(), 0);
        if (c.needed == 0) continue;
        string_pool.reset(StringPool::full_capacity);
        expect_error(14, [&] { c.run(c.needed - 1); });
        EXPECT_EQ(string_pool.held(), 0u);
        EXPECT_EQ(string_pool.pending(), 0);
    }
}

// The rest of a line taken field by field, as the transpose merge takes it: a long
// part of a variable's own text needs the room of a copy beside the text, with the
// same errors at the same edge; given to another variable, it is a copy of its own.
TEST_F(Texts, AVariableGivenAPartOfItselfCountsItAsACopy) {
    const std::string line = "first;" + std::string(40, 's') + ";" + std::string(30, 't');
    for (std::uint32_t extra : {0u, 1u}) {
        string_pool.reset(StringPool::full_capacity);
        Text rest;
        assign(rest, bytes_of(line));
        std::uint16_t part = static_cast<std::uint16_t>(line.size() - 6);
        leave_room(StringPool::cost(part) - 1 + extra);
        if (extra == 0) {
            expect_error(14, [&] { assign(rest, mid(rest, 7, 32767)); });
            EXPECT_EQ(string_of(rest), line);
            EXPECT_EQ(string_pool.pending(), 0);
            continue;
        }
        assign(rest, mid(rest, 7, 32767));
        EXPECT_EQ(string_of(rest), line.substr(6));
        EXPECT_EQ(string_pool.held(), StringPool::cost(part));
        EXPECT_EQ(string_pool.pending(), 0);
    }
    // A part given to another variable stays when the first changes.
    string_pool.reset(StringPool::full_capacity);
    Text rest, other;
    assign(rest, bytes_of(line));
    assign(other, mid(rest, 7, 40));
    assign(rest, bytes_of(std::string(70, 'x')));
    EXPECT_EQ(string_of(other), std::string(40, 's'));
    // A part of the part, then a short one.
    assign(rest, bytes_of(line));
    assign(rest, mid(rest, 7, 32767));
    assign(rest, mid(rest, 42, 32767));
    EXPECT_EQ(string_of(rest), std::string(30, 't'));
    assign(rest, mid(rest, 20, 32767));
    EXPECT_EQ(string_of(rest), std::string(11, 't'));
    EXPECT_EQ(string_pool.held(), StringPool::cost(11) + StringPool::cost(40));
    EXPECT_EQ(string_pool.pending(), 0);
}

TEST_F(Texts, TwentyIntermediatesAtMost) {
    static constexpr Cp437String text{"x"};
    std::array<Temp, StringPool::max_pending> pending;
    for (Temp& intermediate : pending) intermediate = left(text, 1);
    EXPECT_EQ(string_pool.pending(), 20);
    expect_error(16, [] { left(text, 1); });
    expect_error(16, [&] { join(text, text); });
    // The empty text is never pending, and a variable's text is not.
    EXPECT_TRUE(left(text, 0).empty());
    Text variable;
    assign(variable, std::move(pending[0]));
    EXPECT_EQ(string_pool.pending(), 19);
    EXPECT_EQ(left(text, 1).length(), 1);
    EXPECT_EQ(string_pool.pending(), 19);
}

TEST_F(Texts, ChannelsShareTheRoom) {
    const std::string bytes(30000, 'x');
    Text variable;
    assign(variable, bytes_of(bytes));
    const std::uint32_t rest = StringPool::full_capacity - StringPool::cost(30000);
    expect_error(7, [&] { string_pool.take_channel_room(rest + 1); });
    EXPECT_EQ(string_pool.channel_room(), 0u);
    string_pool.take_channel_room(rest);
    Text other;
    expect_error(14, [&] { assign(other, bytes_of("x")); });
    string_pool.give_back_channel_room(rest);
    assign(other, bytes_of("x"));
    EXPECT_EQ(string_pool.held(), StringPool::cost(30000) + StringPool::cost(1));
}

TEST_F(Texts, CommandTail) {
    struct Case {
        std::string_view tail;
        std::string_view text;
    } cases[] = {
        {"\r"sv, ""sv},
        {"     \r"sv, ""sv},
        {"  Daten.CSV\r"sv, "DATEN.CSV"sv},
        {" zwei worte  \r"sv, "ZWEI WORTE  "sv},
        {"\t daten\r"sv, "\t DATEN"sv},
        {" \x84\x94\x81\xE1z\r"sv, "\x84\x94\x81\xE1Z"sv},
        {" `az{@AZ[\r"sv, "`AZ{@AZ["sv},
        {" abc\0def\r"sv, "ABC"sv},
        {" abc\rdef\r"sv, "ABC"sv},
        {" \0abc\r"sv, ""sv},
    };
    platform::FakeProcess host;
    platform::UseFake host_in_use(host);
    for (const Case& c : cases) {
        host.tail.assign(c.tail.begin(), c.tail.end());
        Temp tail = command_tail();
        EXPECT_EQ(string_of(tail), c.text);
        EXPECT_EQ(string_pool.held(), StringPool::cost(c.text.size()));
    }
    host.set_words({"Daten.CSV", "zwei"});
    EXPECT_EQ(string_of(command_tail()), "DATEN.CSV ZWEI");
}

TEST_F(Texts, ToLowerChangesOnlyAToZ) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    } cases[] = {
        {""sv, ""sv},
        {"DATEN.CSV"sv, "daten.csv"sv},
        {"@AZ[`az{"sv, "@az[`az{"sv},
        {"\x8E\x99\x9A\x80\x90"sv, "\x8E\x99\x9A\x80\x90"sv},
        {"A\0B"sv, "a\0b"sv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_of(to_lower(bytes_of(c.text))), c.lower);
        EXPECT_EQ(string_pool.held(), 0u);
    }
}

TEST_F(Texts, CompareOrdersUnsignedBytes) {
    struct Case {
        std::string_view a, b;
        int order;
    } cases[] = {
        {""sv, ""sv, 0},        {"abc"sv, "abc"sv, 0},   {"abc"sv, "abc "sv, -1}, {"A"sv, "a"sv, -1},
        {"b"sv, "abc"sv, 1},    {""sv, "\0"sv, -1},      {"\x80"sv, "a"sv, 1},    {"a\0b"sv, "a\0c"sv, -1},
    };
    for (const Case& c : cases) {
        int order = compare(bytes_of(c.a), bytes_of(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
    }
}

TEST_F(Texts, FindGivesTheFirstPosition) {
    struct Case {
        std::string_view s, pattern;
        int position;
    } cases[] = {
        {""sv, ";"sv, 0},        {";abc"sv, ";"sv, 1},    {"x;"sv, ";"sv, 2},       {"abc"sv, ";"sv, 0},
        {"a;b;c"sv, ";"sv, 2},   {"abc"sv, ""sv, 1},      {""sv, ""sv, 0},          {"abcbcd"sv, "bcd"sv, 4},
        {"ab"sv, "abc"sv, 0},    {"x\0;"sv, ";"sv, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(find(bytes_of(c.s), bytes_of(c.pattern)), c.position) << c.s;
}

TEST_F(Texts, LeftAndMid) {
    static constexpr Cp437String rest{"ab;"};
    EXPECT_EQ(string_of(left(rest, 0)), "");
    EXPECT_EQ(string_of(left(rest, 2)), "ab");
    EXPECT_EQ(string_of(left(rest, 5)), "ab;");
    EXPECT_EQ(string_of(mid(rest, 1, 32767)), "ab;");
    EXPECT_EQ(string_of(mid(rest, 2, 1)), "b");
    EXPECT_EQ(string_of(mid(rest, 2, 32767)), "b;");
    EXPECT_EQ(string_of(mid(rest, 3, 0)), "");
    EXPECT_EQ(string_of(mid(rest, 4, 32767)), "");
    EXPECT_EQ(string_of(mid(rest, 9, 32767)), "");
    EXPECT_EQ(string_pool.held(), 0u);
    expect_error(5, [] { left(rest, -1); });
    expect_error(5, [] { mid(rest, 0, 1); });
    expect_error(5, [] { mid(rest, -5, 1); });
    expect_error(5, [] { mid(rest, 1, -1); });
    expect_error(5, [] { mid(rest, 9, -1); });
    // An intermediate argument is released also when the operation fails.
    expect_error(5, [] { mid(left(rest, 3), 0, 1); });
    EXPECT_EQ(string_pool.held(), 0u);
    EXPECT_EQ(string_pool.pending(), 0);
}

TEST_F(Texts, ToInt16RoundsHalfToEven) {
    struct Case {
        float value;
        int result;
    } cases[] = {
        {2.5f, 2},         {3.5f, 4},       {-2.5f, -2},          {-0.5f, 0},          {0.5f, 0},
        {1.5f, 2},         {2.4f, 2},       {-32768.4f, -32768},  {-32768.5f, -32768}, {32767.4f, 32767},
        {32766.5f, 32766}, {-1.0f, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(to_int16(c.value), c.result) << c.value;
    for (float value : {32767.5f, -32768.6f, -32769.0f, 1e10f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        expect_error(6, [&] { to_int16(value); });
    for (int value = -32768; value <= 32767; ++value)
        ASSERT_EQ(to_int16(to_real(static_cast<std::int16_t>(value))), value);
}

TEST_F(Texts, CountMatchingBytesCountsWhatTheWalkCounts) {
    static constexpr Cp437String separator{";"};
    std::mt19937 random(7);
    std::string line;
    for (int round = 0; round < 200; ++round) {
        line.resize(random() % 64);
        // Neighbours of the separator's bits too: 3Ah, 3Ch, BBh, 00h, FFh.
        static const std::string alphabet("a;;\x81 \xbb:<\0\xff", 10);
        for (char& byte : line) byte = alphabet[random() % alphabet.size()];
        Text variable;
        assign(variable, bytes_of(line));
        int walked = 0;
        for (std::int16_t i = 1; i <= length(variable); ++i)
            if (compare(mid(variable, i, 1), separator) == 0) ++walked;
        EXPECT_EQ(count_matching_bytes(variable, separator), walked) << line;
        EXPECT_EQ(count_matching_bytes(variable, bytes_of(";;")), 0);
    }
    EXPECT_EQ(string_pool.held(), 0u);

    // It fails where the walk would: no room for a one-byte text, or 20 pending.
    {
        Text variable;
        assign(variable, bytes_of("a;b"));
        leave_room(StringPool::cost(1) - 1);
        expect_error(14, [&] { count_matching_bytes(variable, separator); });
        EXPECT_EQ(count_matching_bytes(Literal(), separator), 0);
    }
    string_pool.reset(StringPool::full_capacity);
    std::array<Temp, StringPool::max_pending> pending;
    for (Temp& intermediate : pending) intermediate = left(separator, 1);
    expect_error(16, [&] { count_matching_bytes(bytes_of("a;b"), separator); });
    // With both limits reached, the walk meets the pending limit first.
    leave_room(0);
    expect_error(16, [&] { compare(mid(bytes_of("a;b"), 1, 1), separator); });
    expect_error(16, [&] { count_matching_bytes(bytes_of("a;b"), separator); });
}

}  // namespace
}  // namespace tw
