// What DOS answers that a host cannot produce on demand, and the numbered error
// each answer becomes.

#include <string>

#include "files_harness.hpp"

namespace tw::testing {
namespace {

using platform::Critical;
using Fault = platform::FakeFiles::Fault;

constexpr std::uint16_t access_denied = 5;

class DosAnswers : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        dos.put_file("C:\\IN.CSV", "a;b\r\nc\r\n");
    }
    int open_in(const char* mode) {
        return run([&] { open_channel(bytes_text(mode), 1, Cp437String{"in.csv"}); });
    }
};

TEST_F(DosAnswers, RefusedOpenJudgedByExtendedError) {
    struct Case {
        platform::DosVersion version;
        const char* mode;
        std::uint16_t extended;
        int error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{5, 0}, "I", 0x20, 70},
             {{5, 0}, "O", 0x21, 70},
             {{3, 30}, "I", 0x05, 75},
             {{5, 0}, "O", 0x05, 75},
             // DOS 2 has no extended error: its answer is never asked.
             {{2, 10}, "I", 0x20, 75},
             {{2, 10}, "O", 0x20, 75},
         }) {
        process.dos_version = c.version;
        dos.open_faults = {Fault{access_denied, Critical::none, c.extended}};
        EXPECT_EQ(open_in(c.mode), c.error) << c.mode << " " << c.extended;
    }
}

TEST_F(DosAnswers, RandomAccessTriesWriteThenRead) {
    Fault denied{access_denied, Critical::none, 0x05};
    dos.open_faults = {denied, denied};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"R"}, 1, Cp437String{"in.csv"});
                  EXPECT_EQ(channel_length(1), 8);
              }),
              0);
    dos.open_faults = {denied, denied, Fault{access_denied, Critical::none, 0x20}};
    EXPECT_EQ(open_in("R"), 70);
    dos.open_faults = {denied, Fault{4, Critical::none, 4}};
    EXPECT_EQ(open_in("R"), 75);
}

TEST_F(DosAnswers, NoFreeHandle) {
    dos.handle_limit = 0;
    EXPECT_EQ(open_in("I"), 53);
    EXPECT_EQ(open_in("O"), 67);
    EXPECT_EQ(open_in("R"), 75);
    // A missing file: the creation finds no handle either.
    EXPECT_EQ(run([&] { open_channel(Cp437String{"O"}, 1, Cp437String{"neu.csv"}); }), 67);
    EXPECT_EQ(run([&] { open_channel(Cp437String{"R"}, 1, Cp437String{"neu.csv"}); }), 75);
}

TEST_F(DosAnswers, CreationAndSecondOpen) {
    struct Case {
        platform::DosVersion version;
        const char* mode;
        Fault create;
        Fault reopen;
        int error;
    };
    const Fault none{};
    for (const Case& c : std::initializer_list<Case>{
             {{5, 0}, "O", {access_denied, Critical::none, 0x52}, none, 67},
             {{5, 0}, "O", {access_denied, Critical::none, 0x05}, none, 75},
             {{2, 10}, "R", {access_denied, Critical::none, 0x05}, none, 67},
             {{5, 0}, "O", {0x02, Critical::none, 0x02}, none, 53},
             {{5, 0}, "O", {0x04, Critical::none, 0x04}, none, 67},
             {{5, 0}, "R", {0x04, Critical::none, 0x04}, none, 75},
             {{5, 0}, "R", none, {0x02, Critical::none, 0x02}, 53},
             {{5, 0}, "O", none, {access_denied, Critical::none, 0x20}, 70},
             {{5, 0}, "O", none, {0x04, Critical::none, 0x04}, 67},
             {{5, 0}, "O", {0, Critical::write_protected, 0x13}, none, 70},
         }) {
        process.dos_version = c.version;
        dos.remove("C:\\NEU.CSV");
        dos.create_faults = {c.create};
        dos.open_faults = {Fault{}, c.reopen};
        EXPECT_EQ(run([&] { open_channel(bytes_text(c.mode), 1, Cp437String{"neu.csv"}); }), c.error) << c.mode;
        EXPECT_EQ(dos.open_handles(), 0);
    }
}

TEST_F(DosAnswers, ShortWriteReleasesTheChannel) {
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
                  dos.short_write = 100;
                  write_text(2, bytes_text(std::string(600, 'x')), false);
              }),
              61);
    EXPECT_EQ(find_channel(2), nullptr);
    EXPECT_EQ(dos.content("C:\\OUT.TXT").size(), 100u);
    EXPECT_EQ(dos.open_handles(), 0);
    // At the length query and at the close too; the number is free again at once.
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
                  write_text(2, Cp437String{"abc"}, true);
                  dos.short_write = 2;
                  channel_length(2);
              }),
              61);
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
                  write_text(2, Cp437String{"abc"}, true);
                  dos.short_write = 2;
                  close_channels({2});
              }),
              61);
    EXPECT_EQ(dos.open_handles(), 0);
    // A character device that takes too little is a device error.
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"nul"});
                  dos.short_write = 0;
                  write_text(2, Cp437String{"abc"}, true);
              }),
              57);
}

TEST_F(DosAnswers, RefusedWriteLeavesTheChannelOpen) {
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
                  write_text(2, bytes_text(std::string(512, 'x')), false);
                  dos.write_faults = {Fault{}, Fault{access_denied, Critical::none, 0x21}};
                  // The fault is the write-out of the full buffer (the cut goes first).
                  write_text(2, Cp437String{"y"}, false);
              }),
              70);
    // The buffer kept its bytes, and the end of the run wrote them out.
    EXPECT_EQ(dos.content("C:\\OUT.TXT"), std::string(512, 'x'));
    // So it does when the refused write-out comes within one long text.
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 2, Cp437String{"out.txt"});
                  dos.write_faults = {Fault{}, Fault{access_denied, Critical::none, 0x21}};
                  write_text(2, bytes_text(std::string(512, 'y') + std::string(88, 'z')), false);
              }),
              70);
    EXPECT_EQ(dos.content("C:\\OUT.TXT"), std::string(512, 'y'));
}

TEST_F(DosAnswers, CriticalErrors) {
    struct Case {
        Critical kind;
        const char* name;
        int error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {Critical::write_protected, "out.txt", 70},
             {Critical::not_ready, "out.txt", 71},
             {Critical::not_ready, "nul", 24},
             {Critical::unknown_medium, "out.txt", 72},
             {Critical::write_fault, "out.txt", 25},
             {Critical::out_of_paper, "prn", 27},
             {Critical::unknown_unit, "out.txt", 68},
             {Critical::other, "out.txt", 57},
         }) {
        dos.write_faults = {Fault{}, Fault{0x53, c.kind, 0x1F}};
        if (std::string(c.name) != "out.txt") dos.write_faults = {Fault{0x53, c.kind, 0x1F}};
        EXPECT_EQ(run([&] {
                      open_channel(Cp437String{"O"}, 2, bytes_text(c.name));
                      write_text(2, bytes_text(std::string(600, 'x')), false);
                  }),
                  c.error)
            << c.name << " " << static_cast<int>(c.kind);
    }
    // A critical error while opening.
    dos.open_faults = {Fault{0x53, Critical::not_ready, 0x15}};
    EXPECT_EQ(open_in("I"), 71);
}

TEST_F(DosAnswers, ReadErrors) {
    dos.read_faults = {Fault{0x1E, Critical::none, 0x1E}};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
                  channel_at_end(1);
              }),
              75);
    dos.read_faults = {Fault{access_denied, Critical::none, 0x21}};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
                  read_line(1);
              }),
              70);
    dos.read_faults = {Fault{0x1E, Critical::none, 0x1E}};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"I"}, 1, Cp437String{"nul"});
                  read_line(1);
              }),
              57);
    // The channel stays open: the next read goes on.
    dos.read_faults = {Fault{0x1E, Critical::none, 0x1E}};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"I"}, 1, Cp437String{"in.csv"});
                  dos.read_faults = {Fault{}};
                  Text line;
                  assign(line, read_line(1));
                  EXPECT_EQ(as_string(line), "a;b");
              }),
              0);
}

TEST_F(DosAnswers, FailedSeekOfTheLengthQuery) {
    dos.seek_faults = {Fault{}, Fault{0x01, Critical::none, 0x01}};
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"R"}, 1, Cp437String{"in.csv"});
                  channel_length(1);
              }),
              63);
}

TEST_F(DosAnswers, FailingCloseAtTheEndOfTheRun) {
    // The close of channel 1 fails; the end of the run still closes channel 2.
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"O"}, 1, Cp437String{"a.txt"});
                  open_channel(Cp437String{"O"}, 2, Cp437String{"b.txt"});
                  write_text(1, Cp437String{"a"}, true);
                  write_text(2, Cp437String{"b"}, true);
                  dos.close_faults = {Fault{0x06, Critical::none, 0x06}};
              }),
              75);
    EXPECT_EQ(find_channel(1), nullptr);
    EXPECT_EQ(find_channel(2), nullptr);
    EXPECT_EQ(dos.content("C:\\A.TXT"), "a\r\n");
    EXPECT_EQ(dos.content("C:\\B.TXT"), "b\r\n");
    EXPECT_EQ(dos.open_handles(), 0);
}

TEST_F(DosAnswers, RefusedDrive) {
    dos.directories['D'] = "DATEN";
    dos.put_file("D:\\DATEN\\X.CSV", "1");
    dos.add_directory("D:\\DATEN");
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"I"}, 1, Cp437String{"d:x.csv"});
                  EXPECT_EQ(find_channel(1)->path, "D:\\DATEN\\X.CSV");
              }),
              0);
    EXPECT_EQ(run([&] { open_channel(Cp437String{"I"}, 1, Cp437String{"e:x.csv"}); }), 68);
}

}  // namespace
}  // namespace tw::testing
