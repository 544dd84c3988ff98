// Opening, writing, the length query and closing, on the in-memory DOS.

#include <string>

#include "files_harness.hpp"

namespace tw::testing {
namespace {

constexpr Cp437String input{"I"};
constexpr Cp437String output{"O"};
constexpr Cp437String random_access{"R"};
constexpr Cp437String out_name{"out.txt"};
constexpr char out_path[] = "C:\\OUT.TXT";

using ChannelTest = FilesTest;

TEST_F(ChannelTest, BytesGoOutAsWritten) {
    EXPECT_EQ(run([&] {
                  open_channel(output, 2, out_name);
                  write_text(2, Cp437String{"abc"}, false);
                  write_text(2, Cp437String{";"}, false);
                  write_text(2, Cp437String{"x"}, true);
                  write_text(2, Literal{}, false);
                  write_text(2, Literal{}, true);
                  write_text(2, bytes_text(std::string(1000, 'y')), true);
                  close_channels({2});
              }),
              0);
    EXPECT_EQ(dos.content(out_path), "abc;x\r\n\r\n" + std::string(1000, 'y') + "\r\n");
}

TEST_F(ChannelTest, BufferWrittenOutWhenFullAndAtClose) {
    dos.put_file(out_path, "old content");
    EXPECT_EQ(run([&] {
                  open_channel(output, 2, out_name);
                  write_text(2, bytes_text(std::string(512, 'a')), false);
                  EXPECT_EQ(dos.content(out_path), "old content");
                  write_text(2, Cp437String{"b"}, false);
                  EXPECT_EQ(dos.content(out_path), std::string(512, 'a'));
                  write_text(2, bytes_text(std::string(87, 'c')), false);
                  EXPECT_EQ(dos.content(out_path).size(), 512u);
                  close_channels({2});
              }),
              0);
    EXPECT_EQ(dos.content(out_path), std::string(512, 'a') + "b" + std::string(87, 'c'));
}

TEST_F(ChannelTest, UnwrittenOutputIsCutAtClose) {
    dos.put_file(out_path, std::string(2000, 'z'));
    EXPECT_EQ(run([&] {
                  open_channel(output, 2, out_name);
                  EXPECT_TRUE(find_channel(2)->truncate_pending);
                  EXPECT_EQ(dos.content(out_path).size(), 2000u);
                  close_channels({2});
              }),
              0);
    EXPECT_TRUE(dos.exists(out_path));
    EXPECT_EQ(dos.content(out_path), "");
    // Also when the run ends with the channel still open.
    dos.put_file(out_path, std::string(2000, 'z'));
    EXPECT_EQ(run([&] { open_channel(output, 2, out_name); }), 0);
    EXPECT_EQ(dos.content(out_path), "");
}

TEST_F(ChannelTest, LengthWritesOutFirst) {
    EXPECT_EQ(run([&] {
                  open_channel(output, 2, out_name);
                  write_text(2, Cp437String{"abc"}, true);
                  EXPECT_EQ(channel_length(2), 5);
                  EXPECT_EQ(dos.content(out_path), "abc\r\n");
                  write_text(2, Cp437String{"d"}, false);
              }),
              0);
    EXPECT_EQ(dos.content(out_path), "abc\r\nd");
}

TEST_F(ChannelTest, AppendKeepsTheContent) {
    dos.put_file(out_path, "abc\r\n");
    EXPECT_EQ(run([&] {
                  open_channel(Cp437String{"A"}, 2, out_name);
                  write_text(2, Cp437String{"d"}, true);
              }),
              0);
    EXPECT_EQ(dos.content(out_path), "abc\r\nd\r\n");
}

// Random access asks whether a file is there by creating it: the run removes what
// it made at its end, once closed, and leaves what it did not make.
TEST_F(ChannelTest, RandomAccessCreatesTheMissingFileForTheRun) {
    EXPECT_EQ(run([&] {
                  open_channel(random_access, 1, Cp437String{"fehlt.csv"});
                  EXPECT_TRUE(dos.exists("C:\\FEHLT.CSV"));
                  EXPECT_EQ(channel_length(1), 0);
                  EXPECT_EQ(channel_at_end(1), 0);
              }),
              0);
    EXPECT_FALSE(dos.exists("C:\\FEHLT.CSV"));
    EXPECT_EQ(dos.calls, (std::vector<std::string>{"open C:\\FEHLT.CSV", "create new C:\\FEHLT.CSV", "close",
                                                   "open C:\\FEHLT.CSV", "close", "open C:\\FEHLT.CSV", "close",
                                                   "delete C:\\FEHLT.CSV"}));
    EXPECT_EQ(process.hints_shown,
              (std::vector<std::string>{"tabwende: fehlt.csv: eine Datei dieses Namens gibt es nicht; den Namen pr\x81"
                                        "fen"}));
}

TEST_F(ChannelTest, AFileMadeByAskingStaysWhereItIsNoLongerTheEmptyOneMade) {
    // Bytes written by another program meanwhile, and a delete that DOS refuses.
    EXPECT_EQ(run([&] {
                  open_channel(random_access, 1, Cp437String{"fehlt.csv"});
                  dos.put_file("C:\\FEHLT.CSV", "a;b\r\n");
              }),
              0);
    EXPECT_EQ(dos.content("C:\\FEHLT.CSV"), "a;b\r\n");
    dos.remove("C:\\FEHLT.CSV");
    dos.delete_faults = {{platform::dos_error::access_denied}};
    process.hints_shown.clear();
    EXPECT_EQ(run([&] { open_channel(random_access, 1, Cp437String{"fehlt.csv"}); }), 0);
    EXPECT_TRUE(dos.exists("C:\\FEHLT.CSV"));
    ASSERT_EQ(process.hints_shown.size(), 2u);
    EXPECT_TRUE(process.hints_shown[1].starts_with("tabwende: FEHLT.CSV wurde beim Pr\x81" "fen leer angelegt"));
    // A file that was there, empty, is never touched.
    dos.calls.clear();
    EXPECT_EQ(run([&] { open_channel(random_access, 1, Cp437String{"fehlt.csv"}); }), 0);
    EXPECT_TRUE(dos.exists("C:\\FEHLT.CSV"));
    EXPECT_EQ(dos.calls, (std::vector<std::string>{"open C:\\FEHLT.CSV", "close"}));
}

// An open that did not find a file that is there (a directory that could not be
// read, a file made meanwhile) leads to a creation that finds it: it is opened as
// it is, never emptied.
TEST_F(ChannelTest, FileFoundByTheCreationIsOpenedAsItIs) {
    dos.put_file("C:\\DA.CSV", "a;b\r\n");
    dos.open_faults = {{platform::dos_error::file_not_found}};
    EXPECT_EQ(run([&] {
                  open_channel(random_access, 1, Cp437String{"da.csv"});
                  EXPECT_EQ(channel_length(1), 5);
              }),
              0);
    EXPECT_EQ(dos.content("C:\\DA.CSV"), "a;b\r\n");
    EXPECT_EQ(dos.calls, (std::vector<std::string>{"open C:\\DA.CSV", "create new C:\\DA.CSV",
                                                   "open C:\\DA.CSV", "close"}));
}

// What the host answers when the result is written through to the disk.
TEST_F(ChannelTest, CommitAnswers) {
    struct Case {
        platform::FakeFiles::Fault fault;
        int error;
    };
    const Case cases[] = {
        {{}, 0},
        {{platform::dos_error::disk_full}, 61},
        {{0, platform::Critical::other}, 57},
        {{0, platform::Critical::write_protected}, 70},
        {{platform::dos_error::access_denied}, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        dos.put_file("C:\\ERGEBNIS.TXT", "x\r\n");
        dos.commit_faults = {c.fault};
        EXPECT_EQ(run([&] { files::commit_file(Cp437String{"ergebnis.txt"}); }), c.error);
    }
    dos.calls.clear();
    EXPECT_EQ(run([&] { files::commit_file(Cp437String{"fehlt.txt"}); }), 53);
    EXPECT_EQ(run([&] { files::commit_file(Cp437String{"nul"}); }), 0);
    EXPECT_EQ(dos.calls, (std::vector<std::string>{"commit C:\\FEHLT.TXT", "commit C:\\NUL"}));
}

TEST_F(ChannelTest, ReadOnlyFile) {
    dos.put_file("C:\\RO.CSV", "a;b\r\n", true);
    EXPECT_EQ(run([&] {
                  open_channel(random_access, 1, Cp437String{"ro.csv"});
                  EXPECT_EQ(channel_length(1), 5);
              }),
              0);
    EXPECT_EQ(run([&] { open_channel(output, 1, Cp437String{"ro.csv"}); }), 75);
    EXPECT_EQ(dos.content("C:\\RO.CSV"), "a;b\r\n");
}

TEST_F(ChannelTest, CharacterDevices) {
    EXPECT_EQ(run([&] {
                  open_channel(random_access, 1, Cp437String{"nul"});
                  EXPECT_TRUE(find_channel(1)->is_character_device);
                  EXPECT_EQ(channel_length(1), 0);
                  open_channel(output, 2, Cp437String{"nul.txt"});
                  EXPECT_FALSE(find_channel(2)->truncate_pending);
                  EXPECT_EQ(find_channel(2)->buffer.bytes.size(), 1u);
                  write_text(2, Cp437String{"abc"}, true);
                  EXPECT_EQ(channel_length(2), 1);
                  open_channel(input, 3, Cp437String{"nul"});
                  EXPECT_EQ(channel_at_end(3), -1);
              }),
              0);
    EXPECT_FALSE(dos.exists("C:\\NUL"));
}

TEST_F(ChannelTest, NamedDevices) {
    struct Case {
        const char* name;
        const char* mode;
        int open_error;
        int length_error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"kybd:", "R", 54, 0},
             {"kybd:", "I", 0, 5},
             {"scrn:", "R", 0, 5},
             {"scrn:", "I", 54, 0},
             {"cons:", "O", 0, 54},
             {"cons:", "R", 54, 0},
             {"lpt1:", "R", 0, 5},
             {"LPT3:", "O", 0, 5},
             {"pipe:", "R", 68, 0},
             {"pipe:", "I", 68, 0},
             {"com1:9600", "R", 0, 0},
         }) {
        int status = run([&] {
            open_channel(bytes_text(c.mode), 1, bytes_text(c.name));
            channel_length(1);
        });
        EXPECT_EQ(status, c.open_error ? c.open_error : c.length_error) << c.name << " " << c.mode;
    }
}

TEST_F(ChannelTest, OpenChecksInOrder) {
    struct Case {
        const char* mode;
        int number;
        const char* name;
        int record_length;
        int error;
    };
    dos.put_file("C:\\IN.CSV", "x");
    for (const Case& c : std::initializer_list<Case>{
             {"", 1, "in.csv", -1, 54},
             {"X", 1, "in.csv", -1, 54},
             {"", 0, "", -1, 54},
             {"i", 1, "", -1, 52},
             {"i", 0, "a+b", -1, 64},
             {"i", 0, "in.csv", -1, 52},
             {"i", 256, "in.csv", -1, 52},
             {"i", -1, "in.csv", -1, 52},
             {"i", 1, "in.csv", 0, 5},
             {"i", 1, "in.csv", -2, 5},
             {"i", 1, "in.csv", 100, 0},
             {"i", 1, "fehlt.csv", -1, 53},
             {"i", 1, "nix\\in.csv", -1, 76},
             {"o", 1, "nix\\in.csv", -1, 76},
             {"r", 1, "nix\\in.csv", -1, 76},
             {"i", 1, "mydatafile.csv", -1, 64},
             {"i", 1, "d:in.csv", -1, 68},
             {"b", 1, "in.csv", -1, 0},
             {"a", 1, "in.csv", -1, 0},
         }) {
        int status = run([&] { open_channel(bytes_text(c.mode), static_cast<std::int16_t>(c.number), bytes_text(c.name),
                                            static_cast<std::int16_t>(c.record_length)); });
        EXPECT_EQ(status, c.error) << c.mode << " " << c.number << " " << c.name;
    }
    EXPECT_FALSE(dos.exists("C:\\FEHLT.CSV"));
}

TEST_F(ChannelTest, AlreadyOpen) {
    dos.put_file("C:\\IN.CSV", "x");
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, Cp437String{"in.csv"});
                  open_channel(input, 2, Cp437String{"IN.CSV"});
                  open_channel(input, 1, Cp437String{"other"});
              }),
              55);
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, Cp437String{"in.csv"});
                  open_channel(output, 2, Cp437String{"c:\\in.csv"});
              }),
              55);
    EXPECT_EQ(run([&] {
                  open_channel(output, 1, Cp437String{"new.csv"});
                  open_channel(random_access, 2, Cp437String{"new.csv"});
                  open_channel(output, 3, Cp437String{".\\new.csv"});
              }),
              55);
    EXPECT_EQ(dos.content("C:\\IN.CSV"), "x");
}

TEST_F(ChannelTest, ModeChecksOfTheOperations) {
    dos.put_file("C:\\IN.CSV", "x");
    EXPECT_EQ(run([&] {
                  open_channel(output, 1, out_name);
                  channel_at_end(1);
              }),
              54);
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, Cp437String{"in.csv"});
                  write_text(1, Cp437String{"x"}, true);
              }),
              54);
    EXPECT_EQ(run([&] { write_text(3, Cp437String{"x"}, true); }), 52);
    EXPECT_EQ(run([&] { channel_length(3); }), 52);
    EXPECT_EQ(run([&] { close_channels({1, 2, 3}); }), 0);
}

TEST_F(ChannelTest, RoomInThePool) {
    EXPECT_EQ(run([&] {
                  std::uint32_t before = string_pool.free_room();
                  open_channel(output, 1, out_name);
                  // Record, buffer and the path "C:\OUT.TXT".
                  EXPECT_EQ(before - string_pool.free_room(), files::channel_record_bytes + 512 + 10);
                  close_channels();
                  EXPECT_EQ(string_pool.free_room(), before);
                  open_channel(random_access, 1, out_name);
                  EXPECT_EQ(before - string_pool.free_room(), files::channel_record_bytes + 128 + 10);
              }),
              0);
    dos.remove(out_path);
    EXPECT_EQ(run([&] {
                  Text held;
                  assign(held, bytes_text(std::string(string_pool.free_room() - 2 - 500, 'p')));
                  open_channel(output, 1, out_name);
              }),
              7);
    EXPECT_FALSE(dos.exists(out_path));
}

TEST_F(ChannelTest, SameFileChecks) {
    dos.put_file("C:\\TABWENDE.OUT", "\r\n");
    dos.put_file("C:\\A.CSV", "ab");
    dos.put_file("C:\\B.CSV", "xy");
    EXPECT_EQ(run([&] { files::refuse_same_file(Cp437String{"tabwende.out"}, Cp437String{"TABWENDE.OUT"}); }), 55);
    EXPECT_EQ(run([&] { files::refuse_same_file(Cp437String{"a.csv"}, Cp437String{"TABWENDE.OUT"}); }), 0);
    EXPECT_EQ(run([&] { files::refuse_same_file(Cp437String{"fehlt"}, Cp437String{"fehlt"}); }), 0);
    EXPECT_EQ(run([&] { files::refuse_same_file(Cp437String{"nix\\a"}, Cp437String{"a.csv"}); }), 76);
    EXPECT_EQ(run([&] { files::refuse_same_file(Cp437String{"a+b"}, Cp437String{"a.csv"}); }), 64);
    EXPECT_EQ(run([&] { files::require_same_length(Cp437String{"a.csv"}, Cp437String{"b.csv"}); }), 0);
    EXPECT_EQ(run([&] { files::require_same_length(Cp437String{"a.csv"}, Cp437String{"TABWENDE.OUT"}); }), 0);
    EXPECT_EQ(run([&] { files::require_same_length(Cp437String{"a.csv"}, Cp437String{"fehlt"}); }), 75);
    EXPECT_EQ(run([&] { files::require_same_length(Cp437String{"nul"}, Cp437String{"nul"}); }), 75);
    dos.put_file("C:\\B.CSV", "xyz");
    EXPECT_EQ(run([&] { files::require_same_length(Cp437String{"a.csv"}, Cp437String{"b.csv"}); }), 75);
    EXPECT_EQ(dos.open_handles(), 0);
}

}  // namespace
}  // namespace tw::testing
