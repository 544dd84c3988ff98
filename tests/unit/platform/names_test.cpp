#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/dos/component.hpp"
#include "platform/dos/names.hpp"

namespace tw::platform {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct NameCase {
    const char* name;
    const char* directory;  // of drive C, the current drive
    const char* path;       // the normalised path, or nullptr when refused
    NameError error;
};

void check(const NameCase& c) {
    NameResult result = normalise_name(bytes_of(c.name), 'C', c.directory);
    if (c.path) {
        EXPECT_EQ(result.error, NameError::none) << c.name;
        EXPECT_EQ(result.path, c.path) << c.name;
    } else {
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

TEST(NormaliseName, DriveAndCurrentDirectory) {
    for (const NameCase& c : std::initializer_list<NameCase>{
             {"daten.csv", "", "C:\\DATEN.CSV", NameError::none},
             {"daten.csv", "TMP\\WORK", "C:\\TMP\\WORK\\DATEN.CSV", NameError::none},
             {"c:daten.csv", "TMP", "C:\\TMP\\DATEN.CSV", NameError::none},
             {"\\daten.csv", "TMP", "C:\\DATEN.CSV", NameError::none},
             {"/daten.csv", "TMP", "C:/DATEN.CSV", NameError::none},
             {"c:\\tmp/x\\y.txt", "", "C:\\TMP/X\\Y.TXT", NameError::none},
             {"sub\\x", "TMP", "C:\\TMP\\SUB\\X", NameError::none},
             // Another drive's directory is asked only for a relative name.
             {"d:x.csv", "", nullptr, NameError::drive_refused},
             {"d:+x.csv", "", nullptr, NameError::drive_refused},
             {"d:\\x.csv", "", "D:\\X.CSV", NameError::none},
             {"", "", nullptr, NameError::empty},
         })
        check(c);
}

TEST(NormaliseName, DotComponents) {
    for (const NameCase& c : std::initializer_list<NameCase>{
             {".\\x.csv", "TMP", "C:\\TMP\\X.CSV", NameError::none},
             {"..\\x.csv", "TMP\\WORK", "C:\\TMP\\X.CSV", NameError::none},
             {"a\\..\\b", "", "C:\\B", NameError::none},
             {"..\\..\\x", "TMP", nullptr, NameError::rule_broken},
             {"..", "", nullptr, NameError::rule_broken},
             {".profile", "", nullptr, NameError::rule_broken},
             {"...", "", nullptr, NameError::rule_broken},
             {"a\\.b\\c", "", nullptr, NameError::rule_broken},
             // ".." takes back a whole component, typed or of the current directory,
             // with the separator typed before it; the others keep theirs.
             {"a/b/../../c", "TMP", "C:\\TMP/C", NameError::none},
             {"a\\..\\..\\x", "TMP\\WORK", "C:\\TMP\\X", NameError::none},
             {"..\\..", "TMP\\WORK", "C:\\", NameError::none},
             {"x\\..", "", "C:\\", NameError::none},
             {"a\\\\b", "", "C:\\A\\\\B", NameError::none},
             {"a\\\\..\\b", "", "C:\\A\\B", NameError::none},
             // The current directory's components are split at backslashes alone.
             {"..\\x", "A/B", "C:\\X", NameError::none},
             {"x", "\\TMP\\\\WORK\\", "C:\\TMP\\WORK\\X", NameError::none},
             {"..\\..\\x", "\\TMP\\", nullptr, NameError::rule_broken},
         })
        check(c);
}

TEST(NormaliseName, EightPlusThree) {
    for (const NameCase& c : std::initializer_list<NameCase>{
             {"daten.json", "", "C:\\DATEN.JSO", NameError::none},
             {"abcdefgh.txt", "", "C:\\ABCDEFGH.TXT", NameError::none},
             {"abcdefghij", "", "C:\\ABCDEFGH.IJ", NameError::none},
             {"abcdefghijklmn", "", "C:\\ABCDEFGH.IJK", NameError::none},
             {"tabelle2024.csv", "", nullptr, NameError::rule_broken},
             {"mydatafile.csv", "", nullptr, NameError::rule_broken},
             {"a.b.c", "", nullptr, NameError::rule_broken},
             // The second dot counts also among the dropped characters.
             {"a.bcde.f", "", nullptr, NameError::rule_broken},
             {"x.", "", "C:\\X.", NameError::none},
             {"longdirectory\\x", "", "C:\\LONGDIRE.CTO\\X", NameError::none},
         })
        check(c);
}

TEST(NormaliseName, Characters) {
    for (const NameCase& c : std::initializer_list<NameCase>{
             {"a;b.csv", "", nullptr, NameError::rule_broken},
             {"a+b.csv", "", nullptr, NameError::rule_broken},
             {"a,b", "", nullptr, NameError::rule_broken},
             {"a\"b", "", nullptr, NameError::rule_broken},
             {"ab:c", "", nullptr, NameError::rule_broken},
             // A colon second is a drive.
             {"a:b", "", nullptr, NameError::drive_refused},
             {"a<b", "", nullptr, NameError::rule_broken},
             {"a=b", "", nullptr, NameError::rule_broken},
             {"a>b", "", nullptr, NameError::rule_broken},
             {"a[b", "", nullptr, NameError::rule_broken},
             {"a]b", "", nullptr, NameError::rule_broken},
             {"a|b", "", nullptr, NameError::rule_broken},
             {"*.csv", "", nullptr, NameError::rule_broken},
             {"dat?.csv", "", nullptr, NameError::rule_broken},
             {"a\tb", "", nullptr, NameError::rule_broken},
             // A forbidden character is refused also where the extension drops it.
             {"x.abc+", "", nullptr, NameError::rule_broken},
             // Blanks are ordinary characters, and only a to z change.
             {" a b .c", "", "C:\\ A B .C", NameError::none},
             {"\x84rger.txt", "", "C:\\\x84RGER.TXT", NameError::none},
             {"clock$", "", "C:\\CLOCK$", NameError::none},
             {"nul", "TMP", "C:\\TMP\\NUL", NameError::none},
         })
        check(c);
}

TEST(NormaliseName, LengthLimit) {
    // "C:\", the directory, "\" and "AB.CDE": 10 characters beside the directory.
    NameResult fits = normalise_name(bytes_of("ab.cde"), 'C', std::string(118, 'D'));
    EXPECT_EQ(fits.error, NameError::none);
    EXPECT_EQ(fits.path.size(), 128u);
    EXPECT_EQ(normalise_name(bytes_of("ab.cde"), 'C', std::string(119, 'D')).error, NameError::rule_broken);
    // The limit holds for the result, after ".." took its part away.
    EXPECT_EQ(normalise_name(bytes_of("..\\ab.cde"), 'C', "X\\" + std::string(119, 'D')).error, NameError::none);
}

// A host path: "/" first begins at the root of the host's drive, also while
// another drive is current; "\\" first keeps the current drive's root.
TEST(NormaliseName, ASlashFirstBeginsOnTheHostsDrive) {
    auto on_d = [](const char* name) { return normalise_name(bytes_of(name), 'D', "", 'C'); };
    EXPECT_EQ(on_d("/home/x.csv").path, "C:/HOME/X.CSV");
    EXPECT_EQ(on_d("\\home\\x.csv").path, "D:\\HOME\\X.CSV");
    EXPECT_EQ(on_d("x.csv").path, "D:\\X.CSV");
    EXPECT_EQ(on_d("d:/x.csv").path, "D:/X.CSV");
    EXPECT_EQ(normalise_name(bytes_of("/x.csv"), 'D', "").path, "D:/X.CSV");
}

// Which rule a refused name broke, and where, for the hint at the terminal.
TEST(NormaliseName, TheRuleARefusedNameBroke) {
    using platform::NameRule;
    struct RefusalCase {
        const char* name;
        NameRule rule;
        char character;
        const char* component;
        bool in_directory;
    };
    for (const RefusalCase& c : std::initializer_list<RefusalCase>{
             {"umsatzzahlen.csv", NameRule::base_too_long, '.', "umsatzzahlen.csv", false},
             {"daten.2026.csv", NameRule::second_dot, '.', "daten.2026.csv", false},
             {".profile", NameRule::leading_dot, '.', ".profile", false},
             {"a+b.csv", NameRule::refused_character, '+', "a+b.csv", false},
             {"x.abc+", NameRule::refused_character, '+', "x.abc+", false},
             {"wer?.csv", NameRule::refused_character, '?', "wer?.csv", false},
             {"tab\tx", NameRule::refused_character, '\t', "tab\tx", false},
             {"projekt.v1.2/x.csv", NameRule::second_dot, '.', "projekt.v1.2", true},
             {"a/Verzeichnislang.d/x.csv", NameRule::base_too_long, '.', "Verzeichnislang.d", true},
             {"..\\..\\x", NameRule::above_root, '.', "..", true},
         }) {
        NameResult result = normalise_name(bytes_of(c.name), 'C', "TMP");
        EXPECT_EQ(result.error, NameError::rule_broken) << c.name;
        EXPECT_EQ(result.refusal.rule, c.rule) << c.name;
        EXPECT_EQ(result.refusal.character, c.character) << c.name;
        EXPECT_EQ(result.refusal.component, c.component) << c.name;
        EXPECT_EQ(result.refusal.in_directory, c.in_directory) << c.name;
    }
    NameResult long_path = normalise_name(bytes_of("ab.cde"), 'C', std::string(119, 'D'));
    EXPECT_EQ(long_path.refusal.rule, NameRule::path_too_long);
    EXPECT_EQ(normalise_name(bytes_of("ab.cde"), 'C', "").refusal.rule, NameRule::kept);
}

// A host entry is reached by the component the same rules make of its name.
TEST(DosFormOfHostName, TheRulesOfATypedComponent) {
    struct FormCase {
        const char* host_name;
        const char* form;  // nullptr: none
    };
    for (const FormCase& c : std::initializer_list<FormCase>{
             {"daten.csv", "DATEN.CSV"},
             {"Downloads", "DOWNLOAD.S"},
             {"Verzeichnislang", "VERZEICH.NIS"},
             {"daten.json", "DATEN.JSO"},
             {"a b", "A B"},
             {"ohne.", "OHNE"},
             {"umsatzzahlen.csv", nullptr},
             {"noch.ein.name", nullptr},
             {".config", nullptr},
             {"a+b", nullptr},
             {"wer?", nullptr},
             {"", nullptr},
         }) {
        std::optional<std::string> form = platform::dos_form_of_host_name(c.host_name);
        if (c.form) {
            ASSERT_TRUE(form) << c.host_name;
            EXPECT_EQ(*form, c.form) << c.host_name;
        } else {
            EXPECT_FALSE(form) << c.host_name;
        }
    }
}

TEST(DosDeviceNamed, AnyCaseAndAnyExtension) {
    using platform::DosDevice;
    const std::pair<const char*, DosDevice> cases[] = {
        {"NUL", DosDevice::null},       {"nul.csv", DosDevice::null},   {"Con", DosDevice::console},
        {"prn.txt", DosDevice::printer}, {"LPT3", DosDevice::printer},   {"aux", DosDevice::serial},
        {"COM4.X", DosDevice::serial},   {"clock$", DosDevice::clock},  {"NULL", DosDevice::none},
        {"COM5", DosDevice::none},       {"LPT0", DosDevice::none},     {"CO", DosDevice::none},
        {"", DosDevice::none},           {".NUL", DosDevice::none},     {"clock$.txt", DosDevice::clock},
        {"Lpt2", DosDevice::printer},    {"NU", DosDevice::none},       {"CLOCK$$", DosDevice::none},
        {"nul ", DosDevice::none},
    };
    for (const auto& [component, device] : cases) EXPECT_EQ(platform::dos_device_named(component), device) << component;
}

TEST(NamedDevice, FourLettersAndAColon) {
    auto device = named_device(bytes_of("kybd:"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->device, NamedDevice::keyboard);
    auto port = named_device(bytes_of("Com1:9600,N,8,1"));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->device, NamedDevice::com1);
    EXPECT_EQ(port->options.size(), 10u);
    EXPECT_EQ(named_device(bytes_of("LPT3:"))->device, NamedDevice::lpt3);
    EXPECT_EQ(named_device(bytes_of("pipe:x"))->device, NamedDevice::pipe);
    EXPECT_FALSE(named_device(bytes_of("kybd")));
    EXPECT_FALSE(named_device(bytes_of("com3:")));
    EXPECT_FALSE(named_device(bytes_of("nul:")));
    EXPECT_FALSE(named_device(bytes_of("scrn.txt")));
}

}  // namespace
}  // namespace tw::platform
