// The DOS path walk over a scripted host: which host calls a name costs, and what a
// failing call makes of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/dos_walk.hpp"

namespace tw::platform::posix {
namespace {

// A host of directories and files, whose calls can be made to fail.
struct ScriptedHost {
    static inline std::map<std::string, std::vector<std::string>> directories;
    static inline std::map<std::string, long> failing_lookups;  // path -> -errno
    static inline std::map<std::string, long> failing_lists;    // directory -> -errno
    static inline std::vector<std::string> calls;
    static inline std::vector<std::string> links;  // entries that are symbolic links

    static void reset() {
        directories = {{"/", {"work"}}, {"/work", {"t.csv", "T2.CSV", "Ausgaben", "umsatzzahlen"}},
                       {"/work/Ausgaben", {}}};
        failing_lookups.clear();
        failing_lists.clear();
        calls.clear();
        links.clear();
    }

    static long lookup(const char* path, struct stat& info) {
        calls.push_back(std::string("stat ") + path);
        if (auto failing = failing_lookups.find(path); failing != failing_lookups.end()) return failing->second;
        std::string full = path;
        if (directories.contains(full)) {
            info = {};
            info.st_mode = S_IFDIR | 0755;
            return 0;
        }
        std::size_t slash = full.rfind('/');
        std::string parent = slash == 0 ? "/" : full.substr(0, slash);
        auto directory = directories.find(parent);
        if (directory == directories.end()) return -ENOENT;
        for (const std::string& entry : directory->second) {
            if (entry == full.substr(slash + 1)) {
                info = {};
                info.st_mode = std::ranges::count(links, full) ? S_IFLNK | 0777 : S_IFREG | 0644;
                info.st_ino = entry.size();
                return 0;
            }
        }
        return -ENOENT;
    }
    static long link_status(const char* path, struct stat& info) { return lookup(path, info); }
    static long status(const char* path, struct stat& info) { return lookup(path, info); }
    template <class Visit>
    static long list(const std::string& directory, Visit visit) {
        calls.push_back("list " + directory);
        if (auto failing = failing_lists.find(directory); failing != failing_lists.end()) return failing->second;
        for (const std::string& entry : directories[directory]) visit(entry);
        return 0;
    }
};

class DosWalk : public ::testing::Test {
protected:
    void SetUp() override { ScriptedHost::reset(); }
    Resolved walk(std::string_view dos_path, Reach reach = Reach::by_name_or_form) {
        return resolve<ScriptedHost>(working_directory_of("/work"), dos_path, reach);
    }
    int lists() const {
        int count = 0;
        for (const std::string& call : ScriptedHost::calls) count += call.starts_with("list ");
        return count;
    }
};

TEST_F(DosWalk, AnExactNameIsOneLookupWithoutAListing) {
    Resolved name = walk("C:\\WORK\\T2.CSV");
    EXPECT_EQ(name.host_path, "/work/T2.CSV");
    EXPECT_TRUE(name.exists);
    EXPECT_EQ(ScriptedHost::calls, std::vector<std::string>{"stat /work/T2.CSV"});
}

// A directory that may be entered but not read serves exact names all the same.
TEST_F(DosWalk, AnUnreadableDirectoryStillServesExactNames) {
    ScriptedHost::failing_lists["/work"] = -EACCES;
    Resolved name = walk("C:\\WORK\\T2.CSV");
    EXPECT_EQ(name.host_error, 0);
    EXPECT_TRUE(name.exists);
}

// A listing that fails leaves the name neither found nor missing: the host's error,
// never a file not there that a creation would then make.
TEST_F(DosWalk, AFailedListingIsTheHostsErrorNeverNotFound) {
    for (long failure : {-EIO, -EACCES, -ENOMEM, -EINTR, -EMFILE}) {
        SCOPED_TRACE(failure);
        ScriptedHost::reset();
        ScriptedHost::failing_lists["/work"] = failure;
        for (Reach reach : {Reach::by_name_or_form, Reach::by_name}) {
            Resolved name = walk("C:\\WORK\\T.CSV", reach);
            EXPECT_EQ(name.host_error, -failure);
            EXPECT_FALSE(name.exists);
            EXPECT_EQ(host_path_of(name).dos_error, dos_error_of(static_cast<int>(-failure), dos_error::access_denied));
        }
        // On the way, too.
        Resolved below = walk("C:\\WORK\\AUSGABEN\\X.CSV");
        EXPECT_EQ(below.host_error, -failure);
    }
}

// A directory that is gone when it is listed (a working directory removed, one
// on the way replaced by a file) is a path not found, for the file as for a
// directory below.
TEST_F(DosWalk, ADirectoryGoneWhenListedIsPathNotFound) {
    for (long failure : {-ENOENT, -ENOTDIR}) {
        SCOPED_TRACE(failure);
        ScriptedHost::reset();
        ScriptedHost::failing_lists["/work"] = failure;
        for (std::string_view path : {"C:\\WORK\\T.CSV", "C:\\WORK\\AUSGABEN\\X.CSV"}) {
            Resolved name = walk(path);
            EXPECT_EQ(name.error, dos_error::path_not_found) << path;
            EXPECT_EQ(name.host_error, 0) << path;
            EXPECT_FALSE(name.exists) << path;
        }
    }
}

TEST_F(DosWalk, AFailedLookupOtherThanMissingIsTheHostsError) {
    ScriptedHost::failing_lookups["/work/T.CSV"] = -EIO;
    EXPECT_EQ(walk("C:\\WORK\\T.CSV").host_error, EIO);
    EXPECT_EQ(lists(), 0);
    // Missing, and a component that is no directory, go on to the listing.
    ScriptedHost::reset();
    ScriptedHost::failing_lookups["/work/T.CSV"] = -ENOTDIR;
    Resolved name = walk("C:\\WORK\\T.CSV");
    EXPECT_EQ(name.host_path, "/work/t.csv");
    EXPECT_EQ(lists(), 1);
}

TEST_F(DosWalk, NamesFoundByTheListing) {
    EXPECT_EQ(walk("C:\\WORK\\T.CSV").host_path, "/work/t.csv");
    EXPECT_EQ(walk("C:\\WORK\\UMSATZZA.HLE").host_path, "/work/umsatzzahlen");
    // A file about to be written does not take a long name for its DOS form.
    Resolved created = walk("C:\\WORK\\UMSATZZA.HLE", Reach::by_name);
    EXPECT_FALSE(created.exists);
    EXPECT_EQ(created.host_path, "/work/UMSATZZA.HLE");
    Resolved missing = walk("C:\\WORK\\FEHLT.CSV");
    EXPECT_EQ(missing.host_error, 0);
    EXPECT_FALSE(missing.exists);
}

// The host path carries what the walk's lookup saw at it, so that a writer can
// skip its own; never a link's, which the writer must follow and judge itself.
TEST_F(DosWalk, TheHostPathCarriesTheEntryTheLookupSawUnlessALink) {
    ScriptedHost::directories["/work"].push_back("LINK.CSV");
    ScriptedHost::directories["/work"].push_back("ARCHIV");
    ScriptedHost::directories["/work/ARCHIV"] = {};
    ScriptedHost::links = {"/work/LINK.CSV"};
    struct Case {
        const char* dos_path;
        bool seen;
    } cases[] = {
        {"C:\\WORK\\T2.CSV", true},
        {"C:\\WORK\\ARCHIV", true},
        {"C:\\WORK\\ARCHIV\\", false},  // named with its separator: no lookup of a last name
        {"C:\\WORK\\LINK.CSV", false},
        {"C:\\WORK\\T.CSV", false},  // found by the listing, not looked up
        {"C:\\WORK\\NEU.CSV", false},
        {"C:\\WORK\\NUL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_path);
        HostPath path = host_path_of(walk(c.dos_path, Reach::by_name));
        ASSERT_EQ(path.entry.has_value(), c.seen);
        if (!c.seen) continue;
        if (ScriptedHost::directories.contains(path.path)) {
            EXPECT_TRUE(S_ISDIR(path.entry->mode));
            continue;
        }
        EXPECT_EQ(path.entry->mode, S_IFREG | 0644u);
        EXPECT_EQ(path.entry->inode, path.path.size() - path.path.rfind('/') - 1);
    }
}

// A deep working directory is the root of D:, and a host path reaches C: through
// the host directories its parents are, though a neighbour shares their DOS form.
TEST_F(DosWalk, AHostPathFromADeepDirectoryGoesThroughItsParents) {
    ScriptedHost::directories = {{"/", {"projekteXYZ1", "projekteXYZ2"}},
                                 {"/projekteXYZ1", {"t.csv", "tief.v1.2"}},
                                 {"/projekteXYZ1/tief.v1.2", {}},
                                 {"/projekteXYZ2", {"t.csv"}}};
    WorkingDirectory deep = working_directory_of("/projekteXYZ1/tief.v1.2");
    ASSERT_TRUE(deep.substituted);
    Resolved name = resolve<ScriptedHost>(deep, "C:/PROJEKTE.XYZ/T.CSV");
    EXPECT_TRUE(name.exists);
    EXPECT_EQ(name.host_path, "/projekteXYZ1/t.csv");
    EXPECT_EQ(resolve<ScriptedHost>(deep, "D:\\T.CSV").host_path, "/projekteXYZ1/tief.v1.2/T.CSV");
    // From elsewhere the shared form finds neither.
    EXPECT_FALSE(walk("C:\\PROJEKTE.XYZ\\T.CSV").exists);
}

// A name in the working directory, as the name rules spell it, goes straight to
// the last component; the same path with its drive in lower case is taken apart.
// Both must reach the same entry by the same host calls, for every kind of name.
TEST_F(DosWalk, ANameInTheWorkingDirectoryGoesWhereThePathTakenApartGoes) {
    ScriptedHost::directories["/"] = {"work", "a\\b", "A", "x"};
    ScriptedHost::directories["/a\\b"] = {"t.csv"};
    ScriptedHost::directories["/A"] = {"B"};
    ScriptedHost::directories["/A/B"] = {"t.csv"};
    ScriptedHost::directories["/x"] = {"t.csv"};
    ScriptedHost::directories["/work"].push_back("LINK.CSV");
    ScriptedHost::links = {"/work/LINK.CSV"};
    const char* tails[] = {
        "\\WORK\\T2.CSV",     "\\WORK\\T.CSV",  "\\WORK\\UMSATZZA.HLE", "\\WORK\\NUL",      "\\WORK\\nul.txt",
        "\\WORK\\CON",        "\\WORK\\T2.CSV.", "\\WORK\\.",           "\\WORK\\..",       "\\WORK\\",
        "\\WORK",               "\\WORK\\X..",     "\\WORK\\AUSGABEN\\X", "\\WORK/T2.CSV",     "\\work\\T2.CSV",
        "\\WORK\\FEHLT.CSV",  "\\WORK\\LINK.CSV", "\\WORK\\\x84.CSV",     "\\T2.CSV",          "\\WORKX\\T2.CSV",
        "\\WOR\\T2.CSV",      "WORK\\T2.CSV",     "\\A\\B\\T.CSV",       "\\X\\T.CSV",        "\\T.CSV",
        "\\WORK\\\\T2.CSV", "/WORK\\T2.CSV",
    };
    for (const char* host_directory : {"/work", "/", "/a\\b", "/x", "/work/Ausgaben"}) {
        WorkingDirectory cwd = working_directory_of(host_directory);
        for (const char* tail : tails) {
            for (Reach reach : {Reach::by_name_or_form, Reach::by_name}) {
                SCOPED_TRACE(std::string(host_directory) + " " + tail);
                ScriptedHost::calls.clear();
                Resolved direct = resolve<ScriptedHost>(cwd, std::string("C:") + tail, reach);
                std::vector<std::string> direct_calls = ScriptedHost::calls;
                ScriptedHost::calls.clear();
                Resolved apart = resolve<ScriptedHost>(cwd, std::string("c:") + tail, reach);
                EXPECT_EQ(direct.error, apart.error);
                EXPECT_EQ(direct.host_error, apart.host_error);
                EXPECT_EQ(direct.host_path, apart.host_path);
                EXPECT_EQ(direct.exists, apart.exists);
                EXPECT_EQ(direct.device, apart.device);
                ASSERT_EQ(direct.status.has_value(), apart.status.has_value());
                if (direct.status) {
                    EXPECT_EQ(direct.status->st_ino, apart.status->st_ino);
                }
                EXPECT_EQ(direct_calls, ScriptedHost::calls);
            }
        }
    }
}

}  // namespace
}  // namespace tw::platform::posix
