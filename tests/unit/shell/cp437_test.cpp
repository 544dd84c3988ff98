#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/charset.hpp"
#include "platform/dos/cp437.hpp"
#include "platform/posix/host_charset.hpp"

namespace tw::platform {
namespace {

std::optional<std::string> from_utf8(std::string_view text) { return posix::to_cp437(text, posix::HostCharset::utf8); }

// The interpreter's own table must read every byte as the program's converter does.
TEST(Cp437Table, AgreesWithTheHostConverterOnEveryByte) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    for (int byte = 0; byte < 256; ++byte) {
        std::string dos(1, static_cast<char>(byte));
        std::optional<std::string> host = from_cp437(dos);
        ASSERT_TRUE(host) << byte;
        EXPECT_EQ(cp437::to_utf8(dos), *host) << "byte " << byte;
        EXPECT_EQ(from_utf8(*host), dos) << "byte " << byte;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Cp437Table, RefusesWhatIsNoUtf8OrHasNoCp437Form) {
    for (const char* text : {"\xC3", "a\xC3(", "\xC0\x80", "\xE0\x80\x80", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\x80"})
        EXPECT_FALSE(from_utf8(text)) << text;
    EXPECT_EQ(from_utf8("M\xC3\x9C" "LL \xE2\x96\x91"), "M\x9ALL \xB0");
}

}  // namespace
}  // namespace tw::platform
