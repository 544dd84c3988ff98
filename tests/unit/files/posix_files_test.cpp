// The host mapping of DOS names and answers, on the real file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "files_harness.hpp"
#include "platform/dos/component.hpp"
#include "platform/files.hpp"
#include "platform/posix/files_host.hpp"
#include "services/files/files.hpp"
#include "services/run/run.hpp"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Runs DOS file calls against the POSIX host and then looks at the real directory, so both the DOS
// answer and what is left on disk are checked. A test puts files under root_, reaches them through
// dos_path and a handle from the host, and compares the content after the close. Many tests keep
// two handles on one file, because a write or cut that the host holds back must still be seen by
// the other side. The last test goes one level up, through the channels of a running program, and
// sets up its own directory instead of using this fixture.
class PosixFiles : public testing::HostFilesTest {
protected:
    // Reads from the handle's current position, not from the start of the file. The end shows as a
    // successful read of 0 bytes. The buffer is small so that even short files take several reads:
    // the 12 bytes of "no extension" come as 7, 5 and 0.
    std::string read_all(FileHandle handle) {
        std::string bytes;
        std::uint8_t buffer[7];
        for (;;) {
            ValueAnswer<std::uint16_t> answer = host.read(handle, buffer);
            EXPECT_TRUE(answer.ok());
            if (answer.value == 0) return bytes;
            bytes.append(reinterpret_cast<const char*>(buffer), answer.value);
        }
    }
};

TEST_F(PosixFiles, NamesMatchWithoutCaseExactFirst) {
    struct Case {
        const char* what;
        // The order here is the order of creation. In the byte order case the expected winner is
        // made second, so taking the first file made would not pass.
        std::vector<std::pair<std::string, std::string>> files;  // host name, bytes
        std::string opened;                                      // as DOS spells it
        std::string content;
    };
    // In byte order 'D' (44h) sorts before 'd' (64h), so "Daten.csv" wins over "daTen.csv".
    const Case cases[] = {
        {"a name in another case", {{"daten.csv", "lower"}}, "daten.csv", "lower"},
        {"the exact name first", {{"daten.csv", "lower"}, {"DATEN.CSV", "exact"}}, "daten.csv", "exact"},
        {"of several that differ only in case, the first in byte order",
         {{"daTen.csv", "second"}, {"Daten.csv", "first"}}, "daten.csv", "first"},
        {"an empty extension is no extension", {{"ohne", "no extension"}}, "ohne.", "no extension"},
        {"a directory in another case", {{"Sub/x.txt", "below"}}, "sub/x.txt", "below"},
    };
    for (const Case& c : cases) {
        // Files left from the case before could match the name as well and change which one is
        // found.
        fs::remove_all(root_);
        for (const auto& [name, bytes] : c.files) {
            // This also makes root_ itself again after the removal: for a plain name the parent
            // path is root_.
            fs::create_directories((root_ / name).parent_path());
            put(name, bytes);
        }
        ValueAnswer<FileHandle> opened = host.open(dos_path(c.opened), Access::read);
        ASSERT_TRUE(opened.ok()) << c.what;
        EXPECT_EQ(read_all(opened.value), c.content) << c.what;
        EXPECT_TRUE(host.close(opened.value).ok()) << c.what;
    }
}

TEST_F(PosixFiles, CreatedAsDosSpellsIt) {
    ValueAnswer<FileHandle> created = host.create_new(dos_path("neu.txt"));
    ASSERT_TRUE(created.ok());
    std::string bytes = "abc";
    EXPECT_EQ(host.write(created.value, {reinterpret_cast<const std::uint8_t*>(bytes.data()), 3}).value, 3);
    EXPECT_TRUE(host.close(created.value).ok());
    // Checked on the host side, where case counts: the name given in lower case has become an
    // upper case file name.
    EXPECT_TRUE(fs::exists(root_ / "NEU.TXT"));
    // An existing file in another case is there already: left as it is.
    put("alt.txt", "old content");
    // The search without case applies to creation too, so "alt.txt" blocks the name although no
    // "ALT.TXT" exists.
    EXPECT_EQ(host.create_new(dos_path("alt.txt")).error, dos_error::file_exists);
    EXPECT_EQ(host.create_new(dos_path("neu.txt")).error, dos_error::file_exists);
    EXPECT_EQ(content("alt.txt"), "old content");
    EXPECT_EQ(content("NEU.TXT"), "abc");
    // A second file beside "alt.txt" would leave two names that DOS cannot tell apart.
    EXPECT_FALSE(fs::exists(root_ / "ALT.TXT"));
}

TEST_F(PosixFiles, LongNamesReachedByTheirDosForm) {
    fs::create_directories(root_ / "Verzeichnislang" / "Auswertungen");
    put("Verzeichnislang/Auswertungen/umsatzzahlen", "by form");
    // The form is the first eight characters, a dot and the next three, the rest dropped:
    // "Verzeichnislang" gives VERZEICH.NIS and "umsatzzahlen" gives UMSATZZA.HLE. It applies to
    // directories and to the file alike.
    ValueAnswer<FileHandle> opened = host.open(dos_path("VERZEICH.NIS\\AUSWERTU.NGE\\UMSATZZA.HLE"), Access::read);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(read_all(opened.value), "by form");
    EXPECT_TRUE(host.close(opened.value).ok());

    // An entry of that very name, in any case, comes before one of that form.
    put("Verzeichnislang/Auswertungen/umsatzza.hle", "by name");
    opened = host.open(dos_path("VERZEICH.NIS\\AUSWERTU.NGE\\UMSATZZA.HLE"), Access::read);
    ASSERT_TRUE(opened.ok());
    // Both files now answer to UMSATZZA.HLE, one by its name and one by its form. The content
    // tells which was opened.
    EXPECT_EQ(read_all(opened.value), "by name");
    EXPECT_TRUE(host.close(opened.value).ok());

    // Two entries of one form: neither is reached, and a file made anew gets the DOS name.
    fs::create_directory(root_ / "Auswertungen2025");
    fs::create_directory(root_ / "Auswertungen2026");
    put("Auswertungen2025/x", "x");
    put("ergebnisse2025", "a");
    put("ergebnisse2026", "b");
    // An ambiguous directory makes the path fail, while an ambiguous last component is only a
    // missing file. The "Auswertungen" made earlier does not count here, since it lies in another
    // directory.
    EXPECT_EQ(host.open(dos_path("AUSWERTU.NGE\\X"), Access::read).error, dos_error::path_not_found);
    EXPECT_EQ(host.open(dos_path("ERGEBNIS.SE2"), Access::read).error, dos_error::file_not_found);
    // With neither long name matched, the DOS name is free and creation succeeds. The contents
    // checked below show that it touched neither of the two.
    ValueAnswer<FileHandle> created = host.create_new(dos_path("ERGEBNIS.SE2"));
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(host.close(created.value).ok());
    EXPECT_EQ(content("ergebnisse2025"), "a");
    EXPECT_EQ(content("ergebnisse2026"), "b");
    EXPECT_TRUE(fs::exists(root_ / "ERGEBNIS.SE2"));
}

TEST_F(PosixFiles, MissingFileAndPath) {
    EXPECT_EQ(host.open(dos_path("fehlt.txt"), Access::read).error, dos_error::file_not_found);
    EXPECT_EQ(host.open(dos_path("nix/fehlt.txt"), Access::read).error, dos_error::path_not_found);
    EXPECT_EQ(host.create_new(dos_path("nix/fehlt.txt")).error, dos_error::path_not_found);
    // A plain file in the place of a directory is answered like a directory that is missing.
    put("datei", "x");
    EXPECT_EQ(host.open(dos_path("datei/x"), Access::read).error, dos_error::path_not_found);
    // No directory is named here, so the path error comes from the drive alone.
    EXPECT_EQ(host.open("D:\\X.TXT", Access::read).error, dos_error::path_not_found);
    fs::create_directory(root_ / "dir");
    // A directory counts as present but cannot be opened as a file: opening it is denied, and
    // creating a file of its name finds the name taken.
    EXPECT_EQ(host.open(dos_path("dir"), Access::read).error, dos_error::access_denied);
    EXPECT_EQ(host.create_new(dos_path("dir")).error, dos_error::file_exists);
}

// The system lets root open a file for writing whatever its mode bits say. The refusal therefore
// has to come from the write bits themselves, or this test would fail when run as root.
TEST_F(PosixFiles, NoWriteBitIsReadOnlyAlsoForRoot) {
    put("ro.txt", "keep");
    fs::permissions(root_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(host.open(dos_path("ro.txt"), Access::write).error, dos_error::access_denied);
    EXPECT_EQ(host.open(dos_path("ro.txt"), Access::read_write).error, dos_error::access_denied);
    // That the file exists is answered before its protection, so this is not access_denied.
    EXPECT_EQ(host.create_new(dos_path("ro.txt")).error, dos_error::file_exists);
    ValueAnswer<FileHandle> opened = host.open(dos_path("ro.txt"), Access::read);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(host.close(opened.value).ok());
    EXPECT_EQ(content("ro.txt"), "keep");
}

// Every access reaches a long host name by its DOS form, as DOS reaches its one name;
// only a rewrite does not, so that it makes a file of the name beside it.
TEST_F(PosixFiles, ALongNameIsReachedByItsDosFormButForARewrite) {
    // "Nurlesetabelle" has the form NURLESET.ABE and "Protokolldatei" the form PROTOKOL.LDA. The
    // first is read-only and the second writable, so both kinds are tried by form.
    put("Nurlesetabelle", "keep");
    fs::permissions(root_ / "Nurlesetabelle", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    put("Protokolldatei", "old");
    EXPECT_EQ(host.open(dos_path("nurleset.abe"), Access::read_write).error, dos_error::access_denied);
    EXPECT_EQ(host.open(dos_path("nurleset.abe"), Access::write).error, dos_error::access_denied);
    for (Access access : {Access::read, Access::write}) {
        // The read goes to the protected file and the write to the writable one, so both opens
        // must succeed. Opening for writing alone cuts nothing, as the "old" checked at the end
        // shows.
        ValueAnswer<FileHandle> opened = host.open(dos_path(access == Access::read ? "nurleset.abe" : "protokol.lda"), access);
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(host.close(opened.value).ok());
    }
    // The protected file gives file_not_found here and not access_denied: the long name is not
    // matched at all, so its mode bits play no part.
    EXPECT_EQ(host.open_to_rewrite(dos_path("nurleset.abe")).error, dos_error::file_not_found);
    EXPECT_EQ(host.open_to_rewrite(dos_path("protokol.lda")).error, dos_error::file_not_found);
    EXPECT_EQ(content("Nurlesetabelle"), "keep");
    EXPECT_EQ(content("Protokolldatei"), "old");
}

// A device name is recognised with an extension, in any case and below an existing directory. It
// opens for reading and writing without a file of that name being there.
TEST_F(PosixFiles, DeviceNamesEverywhere) {
    fs::create_directory(root_ / "sub");
    for (const char* name : {"nul", "NUL.CSV", "sub\\aux.txt", "clock$", "com4", "lpt2.x", "prn"}) {
        ValueAnswer<FileHandle> opened = host.open(dos_path(name), Access::read_write);
        ASSERT_TRUE(opened.ok()) << name;
        ValueAnswer<std::uint16_t> info = host.device_information(opened.value);
        EXPECT_TRUE(info.value & device_info::character_device) << name;
        std::uint8_t byte;
        // A read meets the end at once, while a write reports all its bytes as taken.
        EXPECT_EQ(host.read(opened.value, {&byte, 1}).value, 0) << name;
        EXPECT_EQ(host.write(opened.value, {&byte, 1}).value, 1) << name;
        // DOS wants the high byte clear when device information is set, so the word just read is
        // masked before it goes back.
        EXPECT_TRUE(host.set_device_information(opened.value, (info.value | device_info::raw_mode) & 0xFF).ok());
        EXPECT_TRUE(host.device_information(opened.value).value & device_info::raw_mode);
        // A device is no file and has no identity, so it cannot be taken for the same file as
        // another handle.
        EXPECT_FALSE(host.identify(opened.value));
        EXPECT_TRUE(host.close(opened.value).ok());
    }
    // The directory in front of a device name must still exist.
    EXPECT_EQ(host.open(dos_path("nix\\nul"), Access::read).error, dos_error::path_not_found);
    // Opening "sub\\aux.txt" for writing must not have left a real file there.
    EXPECT_TRUE(fs::is_empty(root_ / "sub"));
}

TEST_F(PosixFiles, PositionAndCut) {
    put("f.txt", "0123456789");
    ValueAnswer<FileHandle> opened = host.open(dos_path("f.txt"), Access::read_write);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(host.device_information(opened.value).value & device_info::character_device, 0);
    EXPECT_EQ(host.seek(opened.value, Origin::end, 0).value, 10u);
    EXPECT_EQ(host.seek(opened.value, Origin::start, 4).value, 4u);
    EXPECT_EQ(host.seek(opened.value, Origin::current, 2).value, 6u);
    // A write of no bytes sets the file's length to the current position, here 6, and still
    // reports 0 bytes written.
    EXPECT_EQ(host.write(opened.value, {}).value, 0);
    EXPECT_TRUE(host.close(opened.value).ok());
    EXPECT_EQ(content("f.txt"), "012345");
}

// The host makes a cut only when something could see it; whatever looks sees the
// file as cut at once.
TEST_F(PosixFiles, ACutIsSeenByEveryoneWhoLooks) {
    // The length comes from strlen, so the terminating zero is not written and the text cannot
    // hold a zero byte of its own.
    auto bytes = [](const char* text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    };
    struct Case {
        const char* name;
        std::uint32_t cut_at;
        const char* written;
        std::string left;  // the file after the close
    };
    // A cut at 4 leaves "0123", and "xy" goes right behind it. A cut at 12 lengthens the ten bytes
    // by two zeros; that string needs its explicit length, since a plain literal would end at the
    // first zero.
    const Case cases[] = {
        {"shorter", 0, "abc", "abc"},
        {"longer", 0, "abcdefghijkl", "abcdefghijkl"},
        {"nothing written", 0, "", ""},
        {"in the middle", 4, "xy", "0123xy"},
        {"beyond the end", 12, "", std::string("0123456789\0\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("f.txt", "0123456789");
        ValueAnswer<FileHandle> opened = host.open(dos_path("f.txt"), Access::write);
        ASSERT_TRUE(opened.ok());
        // A seek past the end is allowed and answers the position asked for, 12 in the last case.
        EXPECT_EQ(host.seek(opened.value, Origin::start, static_cast<std::int32_t>(c.cut_at)).value, c.cut_at);
        EXPECT_EQ(host.write(opened.value, {}).value, 0);
        // Writing an empty text would be a second cut and not a write, so it is left out.
        if (*c.written) {
            EXPECT_EQ(host.write(opened.value, bytes(c.written)).value, std::strlen(c.written));
        }
        ASSERT_TRUE(host.close(opened.value).ok());
        EXPECT_EQ(content("f.txt"), c.left);
    }

    // Each of these looks first after a cut to 0 and "ab" written over "0123456789",
    // bytes the host may still hold back.
    struct Observer {
        const char* name;
        std::function<void(FileHandle)> look;
        std::string left = "ab";
    };
    // Each entry is run on a fresh file and its own handle, which stands at position 2 when the
    // look begins.
    const Observer observers[] = {
        {"length query",
         [&](FileHandle handle) {
             // A cut not yet counted in would show here as the old length 10.
             EXPECT_EQ(host.seek(handle, Origin::current, 0).value, 2u);
             EXPECT_EQ(host.seek(handle, Origin::end, 0).value, 2u);
         }},
        {"length query, then more written there",
         [&](FileHandle handle) {
             EXPECT_EQ(host.seek(handle, Origin::end, 0).value, 2u);
             // The query left the position at the end, so "cd" is appended and does not overwrite.
             EXPECT_EQ(host.write(handle, bytes("cd")).value, 2);
             EXPECT_EQ(host.seek(handle, Origin::end, 0).value, 4u);
         },
         "abcd"},
        {"seek back from the end",
         [&](FileHandle handle) {
             // One back from the end 2 is 1, so "Z" replaces the "b". Measured from the old
             // length, the answer would be 9.
             EXPECT_EQ(host.seek(handle, Origin::end, -1).value, 1u);
             EXPECT_EQ(host.write(handle, bytes("Z")).value, 1);
         },
         "aZ"},
        {"read on the same handle", [&](FileHandle handle) { EXPECT_EQ(read_all(handle), ""); }},
        {"second open",
         [&](FileHandle) {
             ValueAnswer<FileHandle> other = host.open(dos_path("f.txt"), Access::read);
             EXPECT_EQ(read_all(other.value), "ab");
             EXPECT_TRUE(host.close(other.value).ok());
         }},
        {"create new",
         [&](FileHandle handle) {
             EXPECT_EQ(host.create_new(dos_path("f.txt")).error, dos_error::file_exists);
             EXPECT_EQ(host.seek(handle, Origin::end, 0).value, 2u);
         }},
        {"write through another handle",
         [&](FileHandle) {
             // The new handle starts at 0 and replaces only the "a". The first handle is closed
             // later and must not bring its own "ab" back over the "X".
             ValueAnswer<FileHandle> other = host.open(dos_path("f.txt"), Access::write);
             EXPECT_EQ(host.write(other.value, bytes("X")).value, 1);
             EXPECT_TRUE(host.close(other.value).ok());
         },
         "Xb"},
        {"child program",
         [&](FileHandle) {
             // The content is read past the host while the handle is still open, so settling has
             // to bring both the cut and the "ab" into the file, as a child program would need
             // them.
             posix::settle_files();
             EXPECT_EQ(content("f.txt"), "ab");
         }},
    };
    for (const Observer& observer : observers) {
        SCOPED_TRACE(observer.name);
        put("f.txt", "0123456789");
        // Opened for both, because one of the observers reads through this same handle.
        ValueAnswer<FileHandle> opened = host.open(dos_path("f.txt"), Access::read_write);
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(host.write(opened.value, {}).ok());
        EXPECT_TRUE(host.write(opened.value, bytes("ab")).ok());
        // The look has to come before the close, which would bring the file up to date by itself.
        observer.look(opened.value);
        EXPECT_TRUE(host.close(opened.value).ok());
        EXPECT_EQ(content("f.txt"), observer.left);
    }

    // A reader opened before the cut, with the file read ahead, reads up to it.
    put("f.txt", "0123456789");
    ValueAnswer<FileHandle> early = host.open(dos_path("f.txt"), Access::read);
    std::uint8_t first[1];
    // Reading a single byte gives the host the chance to hold the other nine in memory.
    ASSERT_EQ(host.read(early.value, first).value, 1);
    ValueAnswer<FileHandle> writer = host.open(dos_path("f.txt"), Access::write);
    EXPECT_TRUE(host.write(writer.value, {}).ok());
    EXPECT_TRUE(host.write(writer.value, bytes("z")).ok());
    // The reader stands at 1 and the file is now the one byte "z", so nothing is left. Bytes kept
    // from before the cut would give "123456789".
    EXPECT_EQ(read_all(early.value), "");
    EXPECT_TRUE(host.close(early.value).ok());
    EXPECT_TRUE(host.close(writer.value).ok());
    EXPECT_EQ(content("f.txt"), "z");

    // Two writers of one file: the later write lands on top.
    put("f.txt", "0123456789");
    // Neither writer cuts, so the old tail stays. Both begin at 0, and their writes overlap in the
    // first byte.
    ValueAnswer<FileHandle> first_writer = host.open(dos_path("f.txt"), Access::write);
    ValueAnswer<FileHandle> second_writer = host.open(dos_path("f.txt"), Access::write);
    EXPECT_TRUE(host.write(first_writer.value, bytes("ab")).ok());
    EXPECT_TRUE(host.write(second_writer.value, bytes("X")).ok());
    // The later writer is closed first, so an "ab" still held back for the other handle would land
    // on top of the "X" and show in the content.
    EXPECT_TRUE(host.close(second_writer.value).ok());
    EXPECT_TRUE(host.close(first_writer.value).ok());
    EXPECT_EQ(content("f.txt"), "Xb23456789");
}

// The write that reaches the file size limit gets the host's short count, also
// after writes the host may hold back.
TEST_F(PosixFiles, AFullDiskShortensTheWriteThatFillsIt) {
    put("f.txt", "0123456789");
    rlimit before;
    // The test stops here on failure, as without the old limit there would be nothing to put back.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    rlimit limited = before;
    limited.rlim_cur = 6;
    ValueAnswer<FileHandle> opened = host.open(dos_path("f.txt"), Access::write);
    // A failed open leaves the test before the limit is set, so the limit cannot stay behind for
    // other tests.
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::uint8_t first[] = {'a', 'b', 'c', 'd'};
    const std::uint8_t second[] = {'e', 'f', 'g', 'h'};
    EXPECT_TRUE(host.write(opened.value, {}).ok());
    EXPECT_EQ(host.write(opened.value, first).value, 4);
    // Four of the six bytes are used, so two of these four still fit. The count has to be right at
    // this call, even if the first four bytes had not yet reached the file.
    EXPECT_EQ(host.write(opened.value, second).value, 2);
    EXPECT_TRUE(host.close(opened.value).ok());
    // The limit holds for the whole process, so it is put back before anything else writes.
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(content("f.txt"), "abcdef");
}

TEST_F(PosixFiles, ReadsSeeWhatTheProgramWroteMeanwhile) {
    put("f.txt", "0123456789");
    ValueAnswer<FileHandle> reader = host.open(dos_path("f.txt"), Access::read);
    std::uint8_t bytes[3];
    ASSERT_EQ(host.read(reader.value, bytes).value, 3);
    // The position is what the program has read, 3, however much the host may have read ahead.
    EXPECT_EQ(host.seek(reader.value, Origin::current, 0).value, 3u);
    ValueAnswer<FileHandle> writer = host.open(dos_path("f.txt"), Access::write);
    EXPECT_TRUE(host.seek(writer.value, Origin::start, 3).ok());
    const std::uint8_t new_bytes[] = {'x', 'y'};
    EXPECT_EQ(host.write(writer.value, new_bytes).value, 2);
    EXPECT_TRUE(host.close(writer.value).ok());
    ASSERT_EQ(host.read(reader.value, bytes).value, 3);
    // The writer changed bytes 3 and 4 under the reader, which now gets them followed by the old
    // "5". Bytes read ahead would give "345".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "xy5");
    EXPECT_EQ(host.seek(reader.value, Origin::current, 0).value, 6u);
    EXPECT_EQ(host.seek(reader.value, Origin::start, 9).value, 9u);
    // At position 9 one byte is left of the three asked for, so only the first byte of the buffer
    // is new. The read after it finds the end.
    EXPECT_EQ(host.read(reader.value, bytes).value, 1);
    EXPECT_EQ(bytes[0], '9');
    EXPECT_EQ(host.read(reader.value, bytes).value, 0);
    EXPECT_TRUE(host.close(reader.value).ok());
}

// A handle that wrote while it was the file's only one still makes a reader opened
// later, under the same name or another, see what it writes next.
TEST_F(PosixFiles, ReadsSeeWhatAHandleAloneAtFirstWrote) {
    put("g.txt", "0123456789");
    // A hard link gives one file two names, so the host cannot tell by the name alone that writer
    // and reader share it.
    fs::create_hard_link(root_ / "g.txt", root_ / "h.txt");
    for (const char* reader_name : {"g.txt", "h.txt"}) {
        ValueAnswer<FileHandle> writer = host.open(dos_path("g.txt"), Access::write);
        const std::uint8_t first[] = {'a'};
        // This write comes while no other handle has the file; the next one comes after the reader
        // has already read from it.
        EXPECT_EQ(host.write(writer.value, first).value, 1);
        ValueAnswer<FileHandle> reader = host.open(dos_path(reader_name), Access::read);
        std::uint8_t bytes[3];
        ASSERT_EQ(host.read(reader.value, bytes).value, 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "a12");
        EXPECT_TRUE(host.seek(writer.value, Origin::start, 4).ok());
        const std::uint8_t later[] = {'x', 'y'};
        EXPECT_EQ(host.write(writer.value, later).value, 2);
        ASSERT_EQ(host.read(reader.value, bytes).value, 3);
        // The file is now "a123xy6789", and the reader goes on at 3. Old bytes would give "345".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "3xy") << reader_name;
        EXPECT_TRUE(host.close(reader.value).ok());
        EXPECT_TRUE(host.close(writer.value).ok());
        // Without the digits put back, "xy" would already stand at 4 in the next pass and the
        // check would prove nothing.
        put("g.txt", "0123456789");
    }
}

TEST_F(PosixFiles, OneFileUnderTwoNames) {
    put("a.txt", "x");
    fs::create_hard_link(root_ / "a.txt", root_ / "b.txt");
    ValueAnswer<FileIdentity> a = host.identify(dos_path("a.txt"));
    // Asked for in upper case, so the identity belongs to the file found and not to the spelling.
    ValueAnswer<FileIdentity> b = host.identify(dos_path("B.TXT"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value, b.value);
    ValueAnswer<FileHandle> opened = host.open(dos_path("b.txt"), Access::read);
    EXPECT_EQ(host.identify(opened.value), a.value);
    EXPECT_TRUE(host.close(opened.value).ok());
    EXPECT_EQ(host.identify(dos_path("c.txt")).error, dos_error::file_not_found);
    // By name a device is a missing file here, although opening it succeeds.
    EXPECT_EQ(host.identify(dos_path("nul")).error, dos_error::file_not_found);
}

// The length by name is what a handle opened for reading finds at the end, the
// bytes that DOS wrote through a handle still open included.
TEST_F(PosixFiles, LengthByNameAsAnOpenHandleFindsIt) {
    put("f.txt", "0123456789");
    fs::create_directories(root_ / "sub");
    ValueAnswer<FileHandle> writer = host.open(dos_path("f.txt"), Access::write);
    ASSERT_TRUE(writer.ok());
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    // The cut to 0 and three bytes make the length 3. The writer stays open for the first query,
    // so a length taken from a file not yet up to date could still be 10.
    EXPECT_TRUE(host.write(writer.value, {}).ok());
    EXPECT_TRUE(host.write(writer.value, bytes).ok());
    auto length = [&](const std::string& name) { return host.length_of(dos_path(name)); };
    ValueAnswer<std::optional<std::uint32_t>> written = length("f.txt");
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value, std::optional<std::uint32_t>{3});
    EXPECT_TRUE(host.close(writer.value).ok());
    EXPECT_EQ(length("F.TXT").value, std::optional<std::uint32_t>{3});
    // A device gives a successful answer without a value, which keeps it apart from an error and
    // from a file of length 0.
    ValueAnswer<std::optional<std::uint32_t>> device = length("nul");
    EXPECT_TRUE(device.ok());
    EXPECT_FALSE(device.value);
    EXPECT_EQ(length("fehlt.txt").error, dos_error::file_not_found);
    EXPECT_EQ(length("nix\\f.txt").error, dos_error::path_not_found);
    // A directory is refused as it is on opening, not given a length.
    EXPECT_EQ(length("sub").error, dos_error::access_denied);
}

// C:, or D: where the test runs in a directory that DOS cannot hold.
TEST_F(PosixFiles, CurrentDirectoryInDosForm) {
    // Drives count from 0 here, so 2 is C: and 3 is D:. The calls for the directory count from 1
    // and take 0 for the current drive, so there 3 is C: and 4 is D:.
    std::uint8_t drive = host.current_drive();
    ASSERT_TRUE(drive == 2 || drive == 3);
    ValueAnswer<std::string> directory = host.current_directory(0);
    ASSERT_TRUE(directory.ok());
    if (drive == 3) {
        // On D: the directory is the root, which is the empty string, and C: answers its root as
        // well.
        EXPECT_EQ(directory.value, "");
        EXPECT_EQ(host.current_directory(3).value, "");
        return;
    }
    EXPECT_EQ(host.current_directory(4).error, dos_error::invalid_drive);
    EXPECT_LE(directory.value.size(), 64u);
    EXPECT_FALSE(directory.value.starts_with("\\"));
    std::string_view rest = directory.value;
    while (!rest.empty()) {
        std::string_view component = rest.substr(0, rest.find('\\'));
        // A component that is already in DOS form comes back from dos_component unchanged.
        EXPECT_EQ(dos_component(component), std::string(component)) << directory.value;
        // The backslash goes with the component, but the last one has none behind it. For
        // "TMP\\AB" the first step drops 4 characters and the second min(2, 3) = 2; removing 3
        // would run past the end.
        rest.remove_prefix(std::min(rest.size(), component.size() + 1));
    }
}

// The program is started with a lambda that captures nothing, so the routine with its captures is
// kept where that lambda can reach it.
std::function<void()> channel_routine;

// The same file under two names is one file to the channels as well, also when the
// second name's open fails: a read-only file is no reason of its own there.
TEST(ChannelsOnTheHost, OutputRefusedForAFileOpenUnderAnotherName) {
    for (bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        std::random_device random;
        fs::path root = fs::temp_directory_path() / ("tw" + std::to_string(random() % 1000000));
        fs::create_directories(root);
        std::ofstream(root / "a.txt") << "x";
        fs::create_hard_link(root / "a.txt", root / "b.txt");
        // The mode belongs to the file and not to the name, so "b.txt" becomes read-only too.
        if (read_only) fs::permissions(root / "a.txt", fs::perms::owner_read);
        std::string directory = "C:" + root.string() + "\\";
        for (char& c : directory)
            if (c == '/') c = '\\';
        auto text = [](const std::string& bytes) {
            return Temp::copy_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        };
        // The routine refers to text and directory of this pass, so it has to run before the pass
        // ends.
        channel_routine = [&] {
            files::open_channel(text("I"), 1, text(directory + "a.txt"));
            files::open_channel(text("O"), 2, text(directory + "b.txt"));
        };
        // The code must be 55 in both passes: the file being open already decides, and the missing
        // write permission does not change the answer.
        EXPECT_EQ(run::run_program([] { channel_routine(); }), 55);
        std::ifstream in(root / "a.txt");
        // The refused open for output must not have emptied the file on its way to the error.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace tw::platform
