// A call that the break took while it waited on the host (a FIFO without its
// other end, a pipe nobody drains): the run ends as at a break, wherever the call
// was made, with the channel whose call it was released and every other channel
// closed with its output.

#include <string>

#include "files_harness.hpp"
#include "platform/fake/terminal.hpp"

namespace tw::testing {
namespace {

using platform::Critical;
using Fault = platform::FakeFiles::Fault;

const Fault taken_by_the_break{0x53, Critical::interrupted, 0x1F};

class BreakAnswers : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        screen.output = {false, false};
        dos.put_file("C:\\IN.CSV", "a;b\r\nc\r\n");
    }

    // The run's status, with the report it printed in `report`.
    int run_reported(std::function<void()> body) {
        screen.output_bytes.clear();
        int status = run(std::move(body));
        report = screen.output_bytes;
        return status;
    }

    platform::FakeTerminal screen{{80, 25}, false};
    std::string report;

private:
    platform::UseFake<platform::Terminal> screen_in_use_{screen};
};

TEST_F(BreakAnswers, EveryCallEndsTheRunAsABreak) {
    struct Case {
        const char* call;
        std::function<void()> body;
    };
    const Case cases[] = {
        {"open", [&] {
             dos.open_faults = {taken_by_the_break};
             open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
         }},
        {"open of random access", [&] {
             dos.open_faults = {taken_by_the_break};
             open_channel(Cp437String{"R"}, 1, Cp437String{"in.csv"});
         }},
        {"read", [&] {
             open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
             dos.read_faults = {taken_by_the_break};
             read_line(1);
         }},
        {"write", [&] {
             open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
             dos.write_faults = {Fault{}, taken_by_the_break};
             write_text(2, bytes_text(std::string(600, 'x')), false);
         }},
        {"close", [&] {
             open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
             dos.close_faults = {taken_by_the_break};
             close_channels({1});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run_reported(c.body), 130);
        EXPECT_EQ(report, "*Unterbrochen*");
        EXPECT_EQ(find_channel(1), nullptr);
        EXPECT_EQ(find_channel(2), nullptr);
        EXPECT_EQ(dos.open_handles(), 0);
    }
}

// At the end of the run the break takes one channel's write-out; the others are
// still written and closed, and the break is reported once.
TEST_F(BreakAnswers, BreakInTheClosesAtTheEnd) {
    EXPECT_EQ(run_reported([&] {
                  open_channel(Cp437String{"O"}, 1, Cp437String{"a.txt"});
                  open_channel(Cp437String{"O"}, 2, Cp437String{"b.txt"});
                  write_text(1, Cp437String{"a"}, true);
                  write_text(2, Cp437String{"b"}, true);
                  // Each write-out cuts the file first; the second one's cut is taken.
                  dos.write_faults = {Fault{}, Fault{}, taken_by_the_break};
                  run::take_break();
              }),
              130);
    EXPECT_EQ(report, "*Unterbrochen*");
    EXPECT_EQ(find_channel(1), nullptr);
    EXPECT_EQ(find_channel(2), nullptr);
    EXPECT_EQ(dos.content("C:\\A.TXT"), "a\r\n");
    EXPECT_EQ(dos.content("C:\\B.TXT"), "");
    EXPECT_EQ(dos.open_handles(), 0);

    // A numbered error's run ends as a break when the break takes a close.
    EXPECT_EQ(run_reported([&] {
                  open_channel(Cp437String{"O"}, 1, Cp437String{"a.txt"});
                  write_text(1, Cp437String{"a"}, true);
                  dos.write_faults = {taken_by_the_break};
                  run::raise_error(62);
              }),
              130);
    EXPECT_TRUE(report.starts_with("\r\nEingabe nach Dateiende in "));
    EXPECT_TRUE(report.ends_with("\r\n*Unterbrochen*"));
}

}  // namespace
}  // namespace tw::testing
