#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/charset.hpp"
#include "platform/terminal.hpp"

namespace tw::platform {
namespace {

// The host's printer is the spooler `lp` found on PATH; a stand-in records its input.
class HostPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("tw-printer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv gave.
        saved_path = path ? path : "";
        setenv("PATH", directory.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::remove_all(directory);
    }

    void install_spooler() {
        std::filesystem::path lp = directory / "lp";
        // The temporary stream closes at the end of this statement, before the script can be run.
        // The script names cat by its full path because PATH no longer leads to it.
        std::ofstream(lp) << "#!/bin/sh\nexec /bin/cat > \"$0.job\"\n";
        std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
    }
    std::string job() const {
        std::ifstream in(directory / "lp.job", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void print(std::string_view bytes) {
        terminal().write_printer({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }

    std::filesystem::path directory;
    std::string saved_path;
};

TEST_F(HostPrinter, EchoedBytesReachTheSpoolerAsHostText) {
    install_spooler();
    print("Zeile 1\r");
    print("\x81\x84\x94\xE1\r\n");
    print("Ende\x0C");
    terminal().restore();
    std::string umlauts;
    // The expected text comes from displayed_form, so the test fixes the line ends, not the host's
    // encoding: CR alone and CR LF both arrive as one newline.
    for (std::uint8_t byte : {0x81, 0x84, 0x94, 0xE1}) umlauts += displayed_form(byte);
    EXPECT_EQ(job(), "Zeile 1\n" + umlauts + "\nEnde\x0C");
}

TEST_F(HostPrinter, WithoutASpoolerTheBytesAreLostQuietly) {
    print("verloren\r");
    terminal().restore();
    EXPECT_FALSE(std::filesystem::exists(directory / "lp.job"));
}

}  // namespace
}  // namespace tw::platform
