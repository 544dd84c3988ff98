#pragma once
// An in-memory DOS for tests: files and directories on drive C:, the DOS devices,
// and answers a test scripts: a refused open with its extended error, DOS 2 (from
// the fake process), a short write, no free handle, a critical error, a read error.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/handle_table.hpp"
#include "platform/files.hpp"

namespace tw::platform {

// An open file or device of the fake's.
struct FakeOpen {
    bool used = false;
    std::string key;  // empty for a device
    std::uint32_t position = 0;
    std::uint16_t device_bits = 0;
};

class FakeFiles final : public Files, public HandleTable<FakeFiles, FakeOpen> {
public:
    // One scripted answer; an empty one lets the call do its work.
    struct Fault {
        std::uint16_t error = 0;
        Critical critical = Critical::none;
        std::uint16_t extended = 0;  // what 59h reports afterwards
    };

    FakeFiles();

    // Paths are full DOS paths; case and separator do not matter.
    void add_directory(std::string_view path);
    void put_file(std::string_view path, std::string_view bytes, bool read_only = false);
    bool exists(std::string_view path) const;
    // The file's bytes as another program would see them now.
    std::string content(std::string_view path) const;
    void remove(std::string_view path);
    // Handles in use beside the five standard ones.
    int open_handles() const { return static_cast<int>(handles_in_use()); }

    // Consumed one per call of their kind, front first.
    std::deque<Fault> open_faults;
    std::deque<Fault> create_faults;
    std::deque<Fault> read_faults;
    std::deque<Fault> write_faults;
    std::deque<Fault> close_faults;
    std::deque<Fault> delete_faults;
    std::deque<Fault> commit_faults;
    std::deque<Fault> seek_faults;
    std::deque<Fault> state_faults;
    // The next write of bytes writes at most this many.
    std::optional<std::uint16_t> short_write;
    // How many handles DOS has left for the program.
    int handle_limit = 15;
    // Drive letters with their current directory (no leading backslash).
    std::uint8_t drive = 2;
    std::map<char, std::string> directories{{'C', ""}};
    // What the program did, one line per call that reached a file: "open C:\X.TXT", ...
    std::vector<std::string> calls;

    ValueAnswer<FileHandle> open(std::string_view path, Access access) override;
    ValueAnswer<FileHandle> create_new(std::string_view path) override;
    Answer commit(std::string_view path) override;
    ValueAnswer<std::uint16_t> read(FileHandle handle, std::span<std::uint8_t> bytes) override;
    ValueAnswer<std::uint16_t> write(FileHandle handle, std::span<const std::uint8_t> bytes) override;
    ValueAnswer<std::uint32_t> seek(FileHandle handle, Origin origin, std::int32_t offset) override;
    Answer close(FileHandle handle) override;
    Answer delete_file(std::string_view path) override;
    ValueAnswer<std::uint16_t> device_information(FileHandle handle) override;
    Answer set_device_information(FileHandle handle, std::uint16_t information) override;
    ExtendedError extended_error() override { return last_error_; }
    std::uint8_t current_drive() override { return drive; }
    ValueAnswer<std::string> current_directory(std::uint8_t drive_number) override;
    ValueAnswer<FileIdentity> identify(std::string_view path) override;
    std::optional<FileIdentity> identify(FileHandle handle) override;
    // A file's times are the count of changes made to the fake's files so far.
    ValueAnswer<std::optional<FileState>> state(FileHandle handle) override;

private:
    struct Node {
        std::string bytes;
        bool read_only = false;
        std::uint64_t id = 0;
        std::int64_t written = 0;
    };
    using Open = FakeOpen;
    // The five standard handles are none of the fake's: it has no console.
    friend class HandleTable<FakeFiles, FakeOpen>;
    static void make_standard_entries(std::vector<Open>& entries) { entries.resize(5); }

    static std::string canonical(std::string_view path);
    static bool is_device(std::string_view key);
    std::uint16_t check_path(const std::string& key) const;
    bool scripted(std::deque<Fault>& faults, Answer& answer);
    ValueAnswer<FileHandle> new_handle(Open open);
    Open* open_of(FileHandle handle) { return entry_of(handle); }

    std::map<std::string, Node> nodes_;
    std::set<std::string> directory_set_;
    std::uint64_t next_id_ = 1;
    std::int64_t changes_ = 0;
};

}  // namespace tw::platform
