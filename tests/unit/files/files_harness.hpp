#pragma once
// Runs test code as the main routine of a run on the in-memory DOS, so that a
// raised error ends it as it ends the program, channels closed at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "platform/fake/files.hpp"
#include "platform/fake/process.hpp"
#include "platform/fake/use_fake.hpp"
#include "platform/files.hpp"
#include "services/files/channel.hpp"
#include "services/files/files.hpp"
#include "services/run/run.hpp"
#include "services/text/text.hpp"

namespace tw::testing {

// The channel calls a test makes as the main routine does.
using files::channel_at_end;
using files::channel_length;
using files::close_channels;
using files::find_channel;
using files::open_channel;
using files::read_line;
using files::write_text;

inline std::function<void()> routine_under_test;

class FilesTest : public ::testing::Test {
protected:

    // The exit status of the run: 0 for the normal end, else the error's number.
    int run(std::function<void()> body) {
        routine_under_test = std::move(body);
        return run::run_program([] { routine_under_test(); });
    }

    platform::FakeFiles dos;
    platform::FakeProcess process;

private:
    platform::UseFake<platform::Files> dos_in_use_{dos};
    platform::UseFake<platform::Process> process_in_use_{process};
};

// The host's own file services over a directory of the test's below the host's
// temporary directory, removed with all it holds at the end.
class HostFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("tw-files-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A host path below the test's directory as DOS spells it: upper case, backslashes.
    std::string dos_path(const std::string& relative) const {
        std::string path = "C:" + (root_ / relative).string();
        for (char& c : path) {
            if (c == '/') c = '\\';
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        return path;
    }
    void put(const std::string& relative, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
        std::ofstream(root_ / relative, std::ios::binary | std::ios::out | mode) << bytes;
    }
    std::string content(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    platform::Files& host = platform::files();
    std::filesystem::path root_;
};

// A text of raw bytes for the services.
inline Temp bytes_text(std::string_view bytes) {
    return Temp::copy_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

inline std::string as_string(const Text& text) {
    return {reinterpret_cast<const char*>(text.data()), text.length()};
}

// The room reading a line of that length needs besides everything held: each
// 255-byte piece is an intermediate text joined to the part gathered so far.
inline std::uint32_t peak_room(std::uint32_t length) {
    std::uint32_t peak = 0;
    for (std::uint32_t gathered = 0; gathered < length; gathered += 255) {
        std::uint32_t piece = std::min<std::uint32_t>(255, length - gathered);
        peak = std::max(peak, StringPool::cost(gathered) + StringPool::cost(piece) + StringPool::cost(gathered + piece));
    }
    return peak;
}

}  // namespace tw::testing
