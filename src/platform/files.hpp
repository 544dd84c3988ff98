#pragma once
// DOS file services by handle (interrupt 21h), answered as DOS answers them: every
// call gives the DOS error code, and a call that DOS abandoned through its
// critical-error handler says which critical error it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/error.hpp"

namespace tw::platform {

using FileHandle = std::uint16_t;


enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };
enum class Origin : std::uint8_t { start = 0, current = 1, end = 2 };

// Why DOS abandoned a call: what it told its critical-error handler, or the break.
enum class Critical : std::uint8_t {
    none,
    write_protected,
    unknown_unit,
    not_ready,
    unknown_medium,
    out_of_paper,
    write_fault,
    sharing_violation,  // DOS 3 and later: extended error 20h or 21h
    other,              // read fault, general failure, CRC, seek and the rest
    // Not the critical-error handler's: a break or a request to end came while the
    // call waited on its file or device, and DOS's break handler (interrupt 23h)
    // took the call there. The run ends as at a break.
    interrupted,
};

// An answer nobody may drop: a failure read as success would be a wrong result.
struct [[nodiscard]] Answer {
    std::uint16_t error = 0;
    Critical critical = Critical::none;
    bool ok() const { return error == 0 && critical == Critical::none; }
};

template <class Value>
struct [[nodiscard]] ValueAnswer : Answer {
    Value value{};
};

// Device information word of 4400h.
namespace device_info {
inline constexpr std::uint16_t character_device = 0x80;
inline constexpr std::uint16_t raw_mode = 0x20;
inline constexpr std::uint16_t null_device = 0x04;
inline constexpr std::uint16_t standard_output = 0x02;
inline constexpr std::uint16_t standard_input = 0x01;
}  // namespace device_info

// 59h: the detail of the last failed call.
struct ExtendedError {
    std::uint16_t code = 0;
    std::uint8_t error_class = 0;
    std::uint8_t action = 0;
    std::uint8_t locus = 0;
};

// Which host file a name or a handle reaches; one file can have several DOS names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What tells one content of a disk file from another without reading it: the
// file, its length, and when its bytes and its entry were last changed, in the
// host's own units to its finest step (a host that keeps no change of the entry
// answers 0 there). Reading changes none of it; any write does.
struct FileState {
    FileIdentity identity;
    std::uint64_t length = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// Paths are full DOS paths in code page 437, drive and colon first.
class Files {
public:
    virtual ~Files() = default;

    // 3Dh, sharing mode compatibility.
    virtual ValueAnswer<FileHandle> open(std::string_view path, Access access) = 0;
    // 3Dh with write access for a file about to be cut and written anew (output).
    // A host whose names reach more files than DOS's would (a long name by its DOS
    // form) reaches only what a new file of the name would be, so that such a
    // neighbour is never rewritten for the name: one that is not there is created.
    virtual ValueAnswer<FileHandle> open_to_rewrite(std::string_view path) { return open(path, Access::write); }
    // 5Bh, normal attributes: a file that is there already is left as it is, with
    // file exists (50h).
    virtual ValueAnswer<FileHandle> create_new(std::string_view path) = 0;
    // 3Fh: the count of bytes read; 0 at the end of the file.
    virtual ValueAnswer<std::uint16_t> read(FileHandle handle, std::span<std::uint8_t> bytes) = 0;
    // 40h: the count of bytes written; a write of zero bytes cuts the file at the position.
    virtual ValueAnswer<std::uint16_t> write(FileHandle handle, std::span<const std::uint8_t> bytes) = 0;
    // 42h: the new position from the start.
    virtual ValueAnswer<std::uint32_t> seek(FileHandle handle, Origin origin, std::int32_t offset) = 0;
    // 3Eh.
    virtual Answer close(FileHandle handle) = 0;
    // 41h: the file's directory entry removed. A device, a directory and a
    // read-only file are access denied.
    virtual Answer delete_file(std::string_view path) = 0;
    // 4400h and 4401h.
    virtual ValueAnswer<std::uint16_t> device_information(FileHandle handle) = 0;
    virtual Answer set_device_information(FileHandle handle, std::uint16_t information) = 0;
    // 68h (DOS 3.3 and later) on a handle of the named file, opened and closed for
    // it: the file's bytes and its directory entry on the disk. A device has
    // nothing to commit.
    virtual Answer commit(std::string_view path) = 0;
    // 59h, on DOS 3 and later only.
    virtual ExtendedError extended_error() = 0;
    // 19h: 0 is A.
    virtual std::uint8_t current_drive() = 0;
    // 47h: drive 0 is the current one, 1 is A; the directory without drive and
    // leading backslash, empty for the root; invalid drive (0Fh) when refused.
    virtual ValueAnswer<std::string> current_directory(std::uint8_t drive) = 0;
    // The drive whose root is the host's own root, where a name that begins with "/"
    // begins (a host path, as the host's shell hands one over), whatever drive is
    // current: 0 is A. A host without a root of its own answers its current drive,
    // which is where DOS begins such a name.
    virtual std::uint8_t host_root_drive() { return current_drive(); }

    // The host file behind a name (file not found, path not found or a name error
    // when there is none; a device has no identity and answers file not found).
    virtual ValueAnswer<FileIdentity> identify(std::string_view path) = 0;
    // The host file behind an open handle; nothing for a device.
    virtual std::optional<FileIdentity> identify(FileHandle handle) = 0;
    // The state of the disk file behind an open handle, as the program's own
    // writes through its other handles have left it; nothing for a device, a pipe
    // or anything else whose bytes are not kept on a disk.
    virtual ValueAnswer<std::optional<FileState>> state(FileHandle handle) = 0;

    // The length that a handle opened on the name for reading finds at the end of
    // the file; nothing for a character device. Fails as that open fails. A host
    // that knows the length without opening the file answers it so.
    virtual ValueAnswer<std::optional<std::uint32_t>> length_of(std::string_view path) {
        ValueAnswer<std::optional<std::uint32_t>> answer;
        ValueAnswer<FileHandle> opened = open(path, Access::read);
        if (!opened.ok()) {
            answer.error = opened.error;
            answer.critical = opened.critical;
            return answer;
        }
        ValueAnswer<std::uint16_t> info = device_information(opened.value);
        Answer failed;
        if (info.ok() && !(info.value & device_info::character_device)) {
            ValueAnswer<std::uint32_t> end = seek(opened.value, Origin::end, 0);
            if (end.ok()) answer.value = end.value;
            else failed = end;
        }
        Answer closed = close(opened.value);
        if (failed.ok()) failed = closed;
        answer.error = failed.error;
        answer.critical = failed.critical;
        return answer;
    }
};

// The implementation in use: the host's own, from the host folder the build picked,
// unless a test put in another.
Files& files();
void use_files(Files& implementation);

}  // namespace tw::platform
