// The system-call layer answered in place of the kernel: an interrupted call is
// made again unless a break is noted, by the one rule, for the calls made directly
// and those made through the C library alike.

#if defined(__linux__)

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform {
namespace {

// Answers the calls of one number from a list, in order; every other call, and
// those past the list's end, go to the kernel.
struct Script {
    long number = -1;
    std::vector<long> answers;
    std::size_t made = 0;
};
Script script;

bool scripted(long number, const long (&)[6], long& answer) {
    if (number != script.number || script.made >= script.answers.size()) return false;
    answer = script.answers[script.made++];
    return true;
}

class SysLayer : public testing::Test {
protected:
    void SetUp() override { sys::stand_in = scripted; }
    void TearDown() override {
        sys::stand_in = nullptr;
        sys::noted_break = 0;
        script = {};
    }
};

TEST_F(SysLayer, AnInterruptedCallIsMadeAgainUntilABreakIsNoted) {
    char byte = 0;
    termios modes{};
    struct stat status {};
    struct Case {
        const char* name;
        long number;
        std::function<long()> made;
        std::vector<long> answers;
        int noted_break;
        long result;
        std::size_t calls;
    };
    const Case cases[] = {
        {"open, interrupted once", SYS_openat, [] { return sys::open("/", O_RDONLY); }, {-EINTR, 7}, 0, 7, 2},
        {"open, after a break", SYS_openat, [] { return sys::open("/", O_RDONLY); }, {-EINTR, 7}, SIGINT, -EINTR, 1},
        {"status, after an end request", SYS_newfstatat, [&] { return sys::status("/", status); },
         {-EINTR, 0}, SIGTERM, -EINTR, 1},
        {"a failure is no interruption", SYS_openat, [] { return sys::open("/", O_RDONLY); }, {-ENOENT, 7}, 0,
         -ENOENT, 1},
        // A read gives the interruption back, for its caller looks at the break
        // between pieces; one made whole makes it again by the same rule.
        {"read", SYS_read, [&] { return sys::read(0, &byte, 1); }, {-EINTR, 1}, 0, -EINTR, 1},
        {"read made again", SYS_read, [&] { return sys::again([&] { return sys::read(0, &byte, 1); }); },
         {-EINTR, -EINTR, 1}, 0, 1, 3},
        {"read made again, after a break", SYS_read,
         [&] { return sys::again([&] { return sys::read(0, &byte, 1); }); }, {-EINTR, 1}, SIGHUP, -EINTR, 1},
        // Through the C library: the stand-in sees the call the library would make.
        {"terminal modes", SYS_ioctl, [&] { return sys::set_terminal_modes(0, TCSANOW, modes); }, {-EINTR, 0}, 0,
         0, 2},
        {"terminal modes, after a break", SYS_ioctl, [&] { return sys::set_terminal_modes(0, TCSANOW, modes); },
         {-EINTR, 0}, SIGINT, -EINTR, 1},
        {"the wait for a child", SYS_wait4,
         [] {
             int wait_status = 0;
             return sys::wait_for(1234, wait_status, 0);
         },
         {-EINTR, -EINTR, 1234}, 0, 1234, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {c.number, c.answers, 0};
        sys::noted_break = c.noted_break;
        EXPECT_EQ(c.made(), c.result);
        EXPECT_EQ(script.made, c.calls);
    }
}

TEST_F(SysLayer, CallsTheStandInLetsThroughReachTheKernel) {
    script = {SYS_getpid, {}, 0};
    EXPECT_EQ(sys::process_id(), static_cast<long>(::getpid()));
    // The C library's own answer, in the layer's form.
    termios modes{};
    EXPECT_EQ(sys::terminal_modes(-1, modes), -EBADF);
    EXPECT_EQ(sys::open("/nonexistent/twice", O_RDONLY), -ENOENT);
}

// The host's file service makes its calls through the layer: a read of a table that
// a signal interrupts is made again, and answers as the break once one is noted.
TEST_F(SysLayer, TheFileServiceReadsThroughTheLayer) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tw-sys-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    std::ofstream(root / "t.csv", std::ios::binary) << "a;b\r\n";
    std::string dos_path = "C:" + (root / "t.csv").string();
    for (char& c : dos_path) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    for (int noted : {0, SIGTERM}) {
        SCOPED_TRACE(noted);
        ValueAnswer<FileHandle> opened = files().open(dos_path, Access::read);
        ASSERT_TRUE(opened.ok());
        script = {SYS_read, {-EINTR}, 0};
        sys::noted_break = noted;
        std::uint8_t bytes[16];
        ValueAnswer<std::uint16_t> read = files().read(opened.value, bytes);
        sys::noted_break = 0;
        EXPECT_EQ(script.made, 1u);
        if (noted == 0) {
            EXPECT_TRUE(read.ok());
            EXPECT_EQ(read.value, 5);
        } else {
            EXPECT_EQ(read.critical, Critical::interrupted);
        }
        EXPECT_TRUE(files().close(opened.value).ok());
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace tw::platform

#endif
