// A table changed between its survey and the end of the transpose pass: the check
// of the file services on the in-memory DOS, and the state the host answers for it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "files_harness.hpp"
#include "services/run/hints.hpp"

namespace tw::testing {
namespace {

using files::remember_table;
using files::require_table_unchanged;

constexpr Cp437String input{"I"};
constexpr Cp437String table_name{"t.csv"};
constexpr char table_path[] = "C:\\T.CSV";
constexpr char table[] = "a;b;c\r\nd;e\r\nf\r\n";

class TableChanged : public FilesTest {
protected:
    // The survey and the transpose pass as the files see them: the table read
    // to its end twice, with `between` done between the two and `during` after the
    // pass's first line.
    int survey_and_pass(const std::function<void()>& between, const std::function<void()>& during = [] {}) {
        return run([&] {
            open_channel(input, 1, table_name);
            remember_table(1);
            while (!channel_at_end(1)) (void)read_line(1);
            close_channels({1});
            between();
            open_channel(input, 1, table_name);
            for (int line = 0; !channel_at_end(1); ++line) {
                if (line == 1) during();
                (void)read_line(1);
            }
            require_table_unchanged(1);
            close_channels();
        });
    }

    static bool hint_shown() {
        for (const std::string& line : hints::lines())
            if (line.starts_with("tabwende: t.csv: die Tabelle wurde w\x84hrend des Laufs ge\x84ndert (Fehler 70)"))
                return true;
        return false;
    }
};

TEST_F(TableChanged, AnUnchangedTablePasses) {
    dos.put_file(table_path, table);
    EXPECT_EQ(survey_and_pass([] {}), 0);
    EXPECT_FALSE(hint_shown());
    // Another program that only reads it changes nothing.
    EXPECT_EQ(survey_and_pass([&] { (void)dos.content(table_path); }), 0);
}

TEST_F(TableChanged, EveryChangeIsError70WithItsHint) {
    const std::map<std::string, std::function<void()>> between = {
        {"emptied", [&] { dos.put_file(table_path, ""); }},
        {"a line appended", [&] { dos.put_file(table_path, std::string(table) + "g;h;i;j\r\n"); }},
        {"cut in a field", [&] { dos.put_file(table_path, "a;b;c\r\nd;"); }},
        {"the same bytes written again", [&] { dos.put_file(table_path, table); }},
        {"another file under the name", [&] {
             dos.remove(table_path);
             dos.put_file(table_path, table);
         }},
    };
    for (const auto& [name, change] : between) {
        SCOPED_TRACE(name);
        dos.put_file(table_path, table);
        EXPECT_EQ(survey_and_pass(change), 70);
        EXPECT_TRUE(hint_shown());
        // While the pass reads it, too.
        dos.put_file(table_path, table);
        EXPECT_EQ(survey_and_pass([] {}, change), 70);
        EXPECT_TRUE(hint_shown());
    }
}

// A device has no state: read twice, it turns as it reads.
TEST_F(TableChanged, ADeviceAsTableIsNotChecked) {
    EXPECT_EQ(run([&] {
                  open_channel(input, 1, Cp437String{"nul"});
                  remember_table(1);
                  while (!channel_at_end(1)) (void)read_line(1);
                  close_channels({1});
                  open_channel(input, 1, Cp437String{"nul"});
                  require_table_unchanged(1);
              }),
              0);
}

// A host that cannot tell the state fails the check with the error of any refused
// call on the handle.
TEST_F(TableChanged, AStateTheHostCannotTellIsARefusedCall) {
    using Fault = platform::FakeFiles::Fault;
    dos.put_file(table_path, table);
    dos.state_faults = {Fault{platform::dos_error::access_denied}};
    EXPECT_EQ(survey_and_pass([] {}), 75);
    dos.state_faults = {Fault{}, Fault{0, platform::Critical::other}};
    EXPECT_EQ(survey_and_pass([] {}), 57);
    EXPECT_FALSE(hint_shown());
}

}  // namespace
}  // namespace tw::testing

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// The POSIX host's state of an open handle, on the real file system.
class HostFileState : public testing::HostFilesTest {
protected:
    FileHandle open(const std::string& relative) {
        ValueAnswer<FileHandle> opened = host.open(dos_path(relative), Access::read);
        EXPECT_TRUE(opened.ok());
        return opened.value;
    }
    std::optional<FileState> state_of(FileHandle handle) {
        ValueAnswer<std::optional<FileState>> answer = host.state(handle);
        EXPECT_TRUE(answer.ok());
        return answer.value;
    }
};

TEST_F(HostFileState, ReadingKeepsItAndEveryWriteChangesIt) {
    put("t.csv", "a;b\r\n");
    FileHandle handle = open("t.csv");
    std::optional<FileState> first = state_of(handle);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length, 5u);
    std::uint8_t bytes[16];
    EXPECT_TRUE(host.read(handle, bytes).ok());
    EXPECT_EQ(state_of(handle), first);
    // The same length written again: the time of the write tells it.
    put("t.csv", "c;d\r\n");
    fs::last_write_time(root_ / "t.csv", fs::last_write_time(root_ / "t.csv") + std::chrono::seconds(1));
    std::optional<FileState> rewritten = state_of(handle);
    EXPECT_NE(rewritten, first);
    EXPECT_EQ(rewritten->length, 5u);
    put("t.csv", "e\r\n", std::ios::app);
    EXPECT_EQ(state_of(handle)->length, 8u);
    fs::resize_file(root_ / "t.csv", 2);
    EXPECT_EQ(state_of(handle)->length, 2u);
    EXPECT_TRUE(host.close(handle).ok());
}

// The handle keeps its file when the name goes to another; a new open finds that one.
TEST_F(HostFileState, AFileReplacedUnderTheNameIsAnotherFile) {
    put("t.csv", "a;b\r\n");
    FileHandle handle = open("t.csv");
    std::optional<FileState> before = state_of(handle);
    put("neu.csv", "a;b\r\n");
    fs::rename(root_ / "neu.csv", root_ / "t.csv");
    FileHandle again = open("t.csv");
    EXPECT_NE(state_of(again)->identity, before->identity);
    EXPECT_EQ(state_of(handle)->identity, before->identity);
    EXPECT_TRUE(host.close(again).ok());
    EXPECT_TRUE(host.close(handle).ok());
}

TEST_F(HostFileState, NoneForADeviceOrAPipe) {
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    // Opened for writing too, so that the read end's open does not wait.
    int writer = ::open((root_ / "fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    FileHandle pipe = open("fifo");
    EXPECT_EQ(state_of(pipe), std::nullopt);
    EXPECT_TRUE(host.close(pipe).ok());
    ::close(writer);
    FileHandle null = open("nul");
    EXPECT_EQ(state_of(null), std::nullopt);
    EXPECT_TRUE(host.close(null).ok());
}

}  // namespace
}  // namespace tw::platform
