// The character-set rules that the program and its interpreter share: the
// conversions read every text as iconv does, and the locale is found as the C
// library's setlocale(LC_ALL, "") finds it.

#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/host_charset.hpp"

namespace tw::platform::posix {
namespace {

// The whole text by iconv, or nothing.
std::optional<std::string> by_iconv(const char* to, const char* from, const std::string& text) {
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* put = out.data();
    std::size_t out_left = out.size();
    std::size_t done = iconv(descriptor, &in, &in_left, &put, &out_left);
    iconv_close(descriptor);
    if (done == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

TEST(HostCharset, ConvertsEveryTextAsIconvDoes) {
    std::vector<std::string> host_texts = {"abc", "M\xC3\xBCll", "\xE2\x96\x91", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "ab\xC3", "\xC0\x80", "\xED\xA0\x80", "\xE2\x82x"};
    std::vector<std::string> dos_texts = {"abc"};
    for (int byte = 0x80; byte < 0x100; ++byte) {
        host_texts.emplace_back(1, static_cast<char>(byte));
        dos_texts.emplace_back(1, static_cast<char>(byte));
        // Each CP437 character as UTF-8 too.
        if (std::optional<std::string> utf8 = by_iconv("UTF-8", "CP437", dos_texts.back())) host_texts.push_back(*utf8);
    }
    struct Case {
        const char* codeset;
        HostCharset charset;
    } cases[] = {{"ANSI_X3.4-1968", HostCharset::ascii},
                 {"UTF-8", HostCharset::utf8},
                 {"ISO-8859-1", HostCharset::latin1},
                 {"ISO-8859-15", HostCharset::latin9}};
    for (const Case& c : cases) {
        EXPECT_EQ(charset_named(c.codeset), c.charset) << c.codeset;
        for (const std::string& text : host_texts)
            EXPECT_EQ(to_cp437(text, c.charset), by_iconv("CP437", c.codeset, text)) << c.codeset << " " << text;
        for (const std::string& text : dos_texts)
            EXPECT_EQ(from_cp437(text, c.charset), by_iconv(c.codeset, "CP437", text))
                << c.codeset << " " << int(static_cast<unsigned char>(text[0]));
    }
}

TEST(HostCharset, CodesetsAreNamedInAnySpelling) {
    for (const char* name : {"UTF-8", "utf8", "Utf-8"}) EXPECT_EQ(charset_named(name), HostCharset::utf8) << name;
    for (const char* name : {"ISO-8859-1", "iso88591", "8859-1", "LATIN1"})
        EXPECT_EQ(charset_named(name), HostCharset::latin1) << name;
    EXPECT_EQ(charset_named("ISO-8859-15"), HostCharset::latin9);
    for (const char* name : {"KOI8-R", "ISO-8859-2", "EUC-JP", ""}) EXPECT_EQ(charset_named(name), HostCharset::other) << name;
}

// Each character without a CP437 form is one "?", each byte that starts no
// character one too, as the program's words have always come.
TEST(HostCharset, WhatTheCodePageLacksBecomesAWildcard) {
    struct Case {
        HostCharset charset;
        const char* host;
        const char* cp437;
    } cases[] = {
        {HostCharset::utf8, "M\xC3\xBCller.csv", "M\x81ller.csv"},
        {HostCharset::utf8, "\xE2\x82\xAC" "uro.csv", "?uro.csv"},
        {HostCharset::utf8, "\xF0\x9F\x98\x80.csv", "?.csv"},
        {HostCharset::utf8, "\xFF.csv", "?.csv"},
        {HostCharset::utf8, "ab\xC3", "ab?"},
        {HostCharset::utf8, "\xE2\x82x", "??x"},
        {HostCharset::latin1, "M\xFCller", "M\x81ller"},
        {HostCharset::latin1, "\xA4\xBC", "?\xAC"},
        {HostCharset::latin9, "\xA4\xBC", "??"},
        {HostCharset::ascii, "M\xC3\xBCller", "M??ller"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_cp437_marked(c.host, c.charset), c.cp437) << c.host;
}

// Locale files in memory, by path.
class FilesInMemory final : public LocaleFiles {
public:
    std::optional<std::string> read(const std::string& path, std::size_t offset, std::size_t size) override {
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        if (offset >= found->second.size()) return std::string{};
        return found->second.substr(offset, size);
    }
    std::map<std::string, std::string> files;
};

void put_word(std::string& bytes, std::uint32_t word) { bytes.append(reinterpret_cast<const char*>(&word), 4); }

// An LC_CTYPE file that holds its codeset, as localedef makes one.
std::string ctype_data(const std::string& codeset) {
    std::size_t index = _NL_ITEM_INDEX(CODESET);
    std::string data;
    put_word(data, 0x20090720);
    put_word(data, static_cast<std::uint32_t>(index + 1));
    for (std::size_t i = 0; i <= index; ++i) put_word(data, static_cast<std::uint32_t>(8 + 4 * (index + 1)));
    return data + codeset + '\0';
}

constexpr const char* category_files[] = {"LC_CTYPE",    "LC_NUMERIC", "LC_TIME",     "LC_COLLATE",
                                          "LC_MONETARY", "LC_MESSAGES/SYS_LC_MESSAGES", "LC_PAPER", "LC_NAME",
                                          "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

void add_locale(FilesInMemory& files, const std::string& folder, const std::string& codeset) {
    for (const char* file : category_files) files.files[folder + "/" + file] = "data";
    files.files[folder + "/LC_CTYPE"] = ctype_data(codeset);
}

std::string codeset_of(std::vector<std::string> entries, LocaleFiles& files) {
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return locale_codeset(environment.data(), files);
}

TEST(LocaleCodeset, EachCategoryTakesTheFirstVariableSetThenTheNamesFormsInTurn) {
    FilesInMemory files;
    add_locale(files, "/l/de_DE", "ISO-8859-1");
    add_locale(files, "/l/de_DE.utf8", "UTF-8");
    add_locale(files, "/l/fr_FR.ISO-8859-15@euro", "ISO-8859-15");
    add_locale(files, "/l/nl_NL", "ISO-8859-1");
    files.files.erase("/l/nl_NL/LC_MESSAGES/SYS_LC_MESSAGES");
    files.files["/usr/share/locale/locale.alias"] = "# comment\ndeutsch\tde_DE.ISO-8859-1\ngerman de_DE\n";
    const std::string c = "ANSI_X3.4-1968";
    struct Case {
        std::vector<std::string> environment;
        std::string codeset;
    } cases[] = {
        {{}, c},
        {{"LANG=de_DE"}, "ISO-8859-1"},
        {{"LANG=de_DE.UTF-8"}, "UTF-8"},
        {{"LANG=de_DE.utf8@euro"}, "UTF-8"},
        {{"LANG=de_DE.ISO-8859-1"}, "ISO-8859-1"},
        {{"LANG=de_DE@euro"}, "ISO-8859-1"},
        {{"LANG=de"}, c},
        // The name's codeset must be the locale's.
        {{"LANG=de_DE.ISO-8859-15"}, c},
        {{"LANG=fr_FR.ISO-8859-15@euro"}, "ISO-8859-15"},
        {{"LANG=Deutsch"}, "ISO-8859-1"},
        {{"LANG=GERMAN"}, "ISO-8859-1"},
        // Every category must be there.
        {{"LANG=nl_NL"}, c},
        {{"LANG=nl_NL", "LC_MESSAGES=C"}, "ISO-8859-1"},
        {{"LC_CTYPE=de_DE.UTF-8", "LANG=xx_XX"}, c},
        {{"LC_CTYPE=de_DE.UTF-8", "LC_TIME=xx_XX"}, c},
        {{"LC_CTYPE=de_DE.UTF-8", "LANG=de_DE"}, "UTF-8"},
        {{"LC_ALL=de_DE", "LC_CTYPE=xx_XX", "LANG=xx_XX"}, "ISO-8859-1"},
        {{"LC_ALL=POSIX", "LANG=de_DE"}, c},
        // Set but empty counts as not set; of a name given twice the first counts.
        {{"LC_ALL=", "LC_CTYPE=", "LANG=de_DE.utf8"}, "UTF-8"},
        {{"LANG=de_DE", "LANG=xx_XX"}, "ISO-8859-1"},
        {{"LANGUAGE=de_DE", "LC_ALL_X=de_DE"}, c},
        // A name that climbs out of the folders is none.
        {{"LANG=../l/de_DE"}, c},
    };
    for (const Case& each : cases) {
        std::string shown;
        for (const std::string& entry : each.environment) shown += entry + " ";
        std::vector<std::string> entries = each.environment;
        entries.push_back("LOCPATH=/nowhere::/l");
        EXPECT_EQ(codeset_of(entries, files), each.codeset) << shown;
    }
}

// Where the C library has its locales, the lookup must find what it finds.
class MadeLocales : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("tw_locales_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*folder_ / "usr/lib/locale");
        made_ = std::system("command -v localedef >/dev/null") == 0;
        for (const char* spec : {"-i de_DE -f ISO-8859-1 de_DE", "-i de_DE -f ISO-8859-15 de_DE.ISO-8859-15@euro",
                                 "-i de_DE -f UTF-8 de_DE.UTF-8"}) {
            if (!made_) break;
            std::string name = std::string(spec).substr(std::string(spec).rfind(' ') + 1);
            std::string to_folder = "localedef --no-archive " + std::string(spec).substr(0, std::string(spec).rfind(' ')) +
                                    " " + (*folder_ / name).string() + " >/dev/null 2>&1";
            std::string to_archive = "localedef --prefix=" + folder_->string() + " " + spec + " >/dev/null 2>&1";
            made_ = std::system(to_folder.c_str()) == 0 && std::system(to_archive.c_str()) == 0;
        }
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*folder_);
        delete folder_;
    }
    static std::filesystem::path* folder_;
    static bool made_;
};
std::filesystem::path* MadeLocales::folder_ = nullptr;
bool MadeLocales::made_ = false;

// The host's own files, but the archive made here in place of the host's.
class ArchiveMadeHere final : public LocaleFiles {
public:
    explicit ArchiveMadeHere(std::string archive) : archive_(std::move(archive)) {}
    std::optional<std::string> read(const std::string& path, std::size_t offset, std::size_t size) override {
        return host_locale_files().read(path == "/usr/lib/locale/locale-archive" ? archive_ : path, offset, size);
    }

private:
    std::string archive_;
};

TEST_F(MadeLocales, TheFoldersOfLocpathAsTheCLibraryReadsThem) {
    if (!made_) GTEST_SKIP() << "localedef cannot make the locales";
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::string locpath = folder_->string() + ":/usr/lib/locale";
    for (std::vector<std::string> entries : std::vector<std::vector<std::string>>{
             {"LANG=de_DE"}, {"LANG=de_DE.ISO-8859-1"}, {"LANG=de_DE.UTF-8"}, {"LANG=de_DE.utf8"}, {"LANG=de_DE@euro"},
             {"LANG=de_DE.ISO-8859-15@euro"}, {"LANG=de_DE.ISO-8859-15"}, {"LC_CTYPE=C.UTF-8", "LANG=de_DE"},
             {"LC_CTYPE=C.UTF-8", "LANG=xx_XX"}, {"LC_ALL=de_DE.UTF-8", "LANG=xx_XX"}, {"LANG=deutsch"}, {"LANG=de"}}) {
        std::string shown;
        for (const std::string& entry : entries) shown += entry + " ";
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) ::unsetenv(name);
        ::setenv("LOCPATH", locpath.c_str(), 1);
        for (const std::string& entry : entries)
            ::setenv(entry.substr(0, entry.find('=')).c_str(), entry.substr(entry.find('=') + 1).c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
        std::string expected = std::setlocale(LC_ALL, "") ? nl_langinfo(CODESET) : "ANSI_X3.4-1968";
        entries.push_back("LOCPATH=" + locpath);
        EXPECT_EQ(codeset_of(entries, host_locale_files()), expected) << shown;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) ::unsetenv(name);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(MadeLocales, TheArchiveByItsNamesInNormalForm) {
    if (!made_) GTEST_SKIP() << "localedef cannot make the locales";
    ArchiveMadeHere files((*folder_ / "usr/lib/locale/locale-archive").string());
    struct Case {
        const char* lang;
        const char* codeset;
    } cases[] = {{"LANG=de_DE", "ISO-8859-1"},
                 {"LANG=de_DE.UTF-8", "UTF-8"},
                 {"LANG=de_DE.ISO-8859-15@euro", "ISO-8859-15"},
                 {"LANG=xx_XX", "ANSI_X3.4-1968"}};
    for (const Case& c : cases) {
        std::vector<std::string> entries = {c.lang};
        std::vector<char*> environment = {entries[0].data(), nullptr};
        EXPECT_EQ(locale_codeset(environment.data(), files), c.codeset) << c.lang;
    }
}

}  // namespace
}  // namespace tw::platform::posix
