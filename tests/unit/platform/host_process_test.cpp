// The process services every host shares, over a host the test describes.

#include <gtest/gtest.h>

#include "platform/common/host_process.hpp"

namespace tw::platform {
namespace {

class DescribedHost final : public HostProcess {
public:
    std::vector<std::string> entries;
    std::optional<std::string> interpreter;
    std::vector<std::string> words;
    int reads = 0;

    bool tail_lacks_characters() override { return false; }
    void show_hints(std::span<const std::string>) override {}
    [[noreturn]] void terminate(int) override { std::abort(); }

private:
    std::vector<std::string> host_environment() override {
        ++reads;
        return entries;
    }
    std::optional<std::string> default_interpreter() override { return interpreter; }
    std::vector<std::string> host_words() override {
        ++reads;
        return words;
    }
};

TEST(HostProcess, AnInterpreterIsAlwaysNamedAndTheHostsOwnKept) {
    struct Case {
        std::vector<std::string> entries;
        std::optional<std::string> interpreter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"PATH=/bin"}, "/usr/lib/tw/cmd", {"PATH=/bin", "COMSPEC=/usr/lib/tw/cmd"}},
        {{"COMSPEC=C:\\COMMAND.COM", "PATH=/bin"}, "/usr/lib/tw/cmd", {"COMSPEC=C:\\COMMAND.COM", "PATH=/bin"}},
        // Only an entry of that very name counts.
        {{"COMSPECX=1"}, "/x", {"COMSPECX=1", "COMSPEC=/x"}},
        {{"PATH=/bin"}, std::nullopt, {"PATH=/bin"}},
    };
    for (const Case& c : cases) {
        DescribedHost host;
        host.entries = c.entries;
        host.interpreter = c.interpreter;
        EXPECT_EQ(host.environment(), c.expected);
        EXPECT_EQ(host.environment(), c.expected);
        EXPECT_EQ(host.reads, 1);
    }
}

TEST(HostProcess, TheTailIsBuiltOnceFromTheWords) {
    DescribedHost host;
    host.words = {"a.csv", "b"};
    std::vector<std::uint8_t> expected = {' ', 'a', '.', 'c', 's', 'v', ' ', 'b', '\r'};
    std::span<const std::uint8_t> tail = host.command_tail();
    EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.end()), expected);
    (void)host.command_tail();
    EXPECT_EQ(host.reads, 1);
}

}  // namespace
}  // namespace tw::platform
