// DOS file services on a POSIX host: one drive C: rooted at / (and D: for a deep
// working directory), DOS names matched against the host's entries without regard
// to case or by their DOS forms, DOS device names as devices.

#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/dos/path.hpp"
#include "platform/common/handle_table.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/whole_count.hpp"
#include "platform/posix/dos_walk.hpp"
#include "platform/posix/files_host.hpp"
#include "platform/posix/host_error.hpp"
#include "platform/posix/listing.hpp"
#include "platform/posix/sys.hpp"
#include "platform/posix/terminal_device.hpp"

namespace tw::platform {

namespace {

using posix::Resolved;
using posix::WorkingDirectory;

// This host has nothing behind AUX, COMn and CLOCK$: they answer as NUL.
bool nothing_attached(DosDevice device) {
    return device == DosDevice::null || device == DosDevice::serial || device == DosDevice::clock;
}

struct HostAnswer {
    std::uint16_t dos;
    Critical critical;
};

// The host's errors as DOS answers them: a write-protected medium and a failing
// device are critical errors, every error the table does not know is missing rights.
// A call that a signal interrupted is answered so only once a break or a request to
// end has come (sys.hpp): the break took the call.
HostAnswer dos_answer_of(int host_error) {
    if (host_error == EINTR) return {0, Critical::interrupted};
    std::uint16_t dos = posix::dos_error_of(host_error, dos_error::access_denied);
    if (dos == dos_error::write_protected) return {0, Critical::write_protected};
    if (dos == dos_error::general_failure) return {0, Critical::other};
    return {dos, Critical::none};
}

// The status of an existing path: the one the lookup found, else asked; 0 or the
// negated host error.
long status_of(const Resolved& name, struct stat& status) {
    if (name.status) {
        status = *name.status;
        return 0;
    }
    return sys::status(name.host_path.c_str(), status);
}


FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

constexpr std::uint64_t no_size_limit = ~std::uint64_t{0};

struct ReadAhead {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64 * 1024);
    std::size_t position = 0;
    std::size_t fill = 0;
};

// What the host says of a descriptor does not change while it is open: asked once.
struct Entry {
    bool used = false;
    int fd = -1;
    DosDevice device = DosDevice::none;
    bool standard = false;
    std::uint16_t raw_bits = 0;
    bool regular = false;       // a regular file: reads go on to the full count
    bool block_device = false;
    bool seekable = false;      // a regular file or a block device
    bool terminal = false;
    bool writable = false;
    std::optional<FileIdentity> identity;  // of a regular file
    std::shared_ptr<ReadAhead> ahead;      // for a file opened only for reading
    bool write_protected = false;          // opened for writing on a read-only medium
    bool cut_pending = false;              // cut at the position, not yet on the host
    std::optional<std::uint64_t> position;  // the host position, where known
    // A failure met while another call settled or rewound this handle: the
    // answer of its next call.
    Answer failure_for_next_call;
    // The failure that left the host position unknown: every read and write
    // answers it until a seek from the start or the end puts the handle back.
    Answer position_lost_by;
    // Written by DOS and not yet by the host: only bytes whose write cannot come
    // up short, those below safe_end.
    std::shared_ptr<std::vector<std::uint8_t>> gathered;
    bool safety_known = false;
    std::uint64_t safe_end = 0;
    std::uint64_t size_limit = no_size_limit;  // the host's file size limit
    std::uint64_t alone_checked_at = 0;  // handles added when it was last found alone on its file

    std::uint16_t device_word() const {
        if (nothing_attached(device)) return device_info::character_device | device_info::null_device;
        if (device == DosDevice::printer) return device_info::character_device;
        if (device == DosDevice::console || terminal)
            return device_info::character_device | device_info::standard_input | device_info::standard_output;
        if (fd >= 0 && !seekable) return device_info::character_device;
        return 2;  // a file on drive C
    }
};

class PosixFiles final : public Files, public HandleTable<PosixFiles, Entry> {
public:
    // A program that ends without closing its files leaves them as DOS would.
    ~PosixFiles() override { settle_all(); }

    // Every open reaches the entry of the name the same way, also the tries of
    // random access after write access was refused: a read-only file reached by its
    // DOS form is refused for writing and opened for reading.
    ValueAnswer<FileHandle> open(std::string_view path, Access access) override {
        return open_reaching(path, access, Reach::by_name_or_form);
    }

    // Like a create, a rewrite does not reach a long host name by its DOS form.
    ValueAnswer<FileHandle> open_to_rewrite(std::string_view path) override {
        return open_reaching(path, Access::write, Reach::by_name);
    }

    ValueAnswer<FileHandle> open_reaching(std::string_view path, Access access, Reach reach) {
        Resolved name = resolve(path, reach);
        if (name.host_error) return fail_errno<FileHandle>(name.host_error);
        if (name.error) return fail<FileHandle>(name.error);
        if (name.device != DosDevice::none) return open_device(name.device);
        if (access != Access::read) {
            Answer held = hold_directory_of(name.host_path);
            if (!held.ok()) return failed<FileHandle>(held);
        }
        if (!name.exists) return fail<FileHandle>(dos_error::file_not_found);
        struct stat status;
        if (status_of(name, status) == 0) {
            if (S_ISDIR(status.st_mode)) return fail<FileHandle>(dos_error::access_denied);
            // DOS writes a file or a device, and a FIFO is neither: opened for
            // writing alone it would wait for a reader, which no DOS call does. It is
            // refused as a directory is, before any wait; read, it is a device.
            if (access == Access::write && S_ISFIFO(status.st_mode)) return fail<FileHandle>(dos_error::access_denied);
            if (access != Access::read && posix::read_only_attribute(status)) return fail_read_only<FileHandle>();
            // The new handle sees the file's length.
            settle_others(identity_of(status));
        }
        int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
        long fd = access == Access::read ? sys::open(name.host_path.c_str(), flags | O_NOCTTY | O_CLOEXEC)
                                         : open_for_writing(name.host_path, flags | O_NOCTTY | O_CLOEXEC);
        if (fd == -EROFS) {
            // DOS opens a file on a write-protected medium for writing all the same;
            // only a write fails, with the critical error.
            fd = sys::open(name.host_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return fail_errno<FileHandle>(static_cast<int>(-fd));
            ValueAnswer<FileHandle> opened = adopt(static_cast<int>(fd), access);
            if (opened.ok()) entry_of(opened.value)->write_protected = true;
            return opened;
        }
        if (fd < 0) return fail_errno<FileHandle>(static_cast<int>(-fd));
        return adopt(static_cast<int>(fd), access);
    }

    ValueAnswer<FileHandle> create_new(std::string_view path) override {
        // A long host name that shares the DOS form (tabwende.out.bak for
        // TABWENDE.OUT) is not taken for the name: only an entry of that name,
        // with or without case, is.
        Resolved name = resolve(path, Reach::by_name);
        if (name.host_error) return fail_errno<FileHandle>(name.host_error);
        if (name.error) return fail<FileHandle>(name.error);
        if (name.device != DosDevice::none) return open_device(name.device);
        Answer held = hold_directory_of(name.host_path);
        if (!held.ok()) return failed<FileHandle>(held);
        if (name.exists) return fail<FileHandle>(dos_error::file_exists);
        // Exclusive, so that an entry made since the lookup is not emptied either.
        long fd = open_for_writing(name.host_path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            int host_error = static_cast<int>(-fd);
            if (host_error == EEXIST) return fail<FileHandle>(dos_error::file_exists);
            if (posix::dos_error_of(host_error, 0) == dos_error::disk_full) return fail_directory_full<FileHandle>();
            if (host_error == ENOENT) return fail<FileHandle>(dos_error::path_not_found);
            return fail_errno<FileHandle>(host_error);
        }
        return adopt(static_cast<int>(fd), Access::read_write);
    }

    ValueAnswer<std::uint16_t> read(FileHandle handle, std::span<std::uint8_t> bytes) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint16_t>(dos_error::invalid_handle);
        if (!entry->failure_for_next_call.ok()) return failed<std::uint16_t>(std::exchange(entry->failure_for_next_call, {}));
        if (!entry->position_lost_by.ok()) return failed<std::uint16_t>(entry->position_lost_by);
        if (entry->fd < 0) return done<std::uint16_t>(0);
        if (!entry->ahead) {
            if (Answer settled = settle_before_reading(*entry); !settled.ok()) return failed<std::uint16_t>(settled);
            entry->position.reset();
            long count = host_read(entry->fd, bytes, entry->regular);
            if (count < 0) return fail_errno<std::uint16_t>(static_cast<int>(-count));
            return done(static_cast<std::uint16_t>(count));
        }
        // A file opened only for reading is read from the host in large pieces;
        // DOS's 512-byte reads are served from them. What was read ahead is still
        // the file's: a write through another handle drops it.
        ReadAhead& ahead = *entry->ahead;
        std::size_t total = 0;
        while (total < bytes.size()) {
            if (ahead.position == ahead.fill) {
                // A piece that came up short ended at the end of the file: the next
                // DOS read asks the host again, which finds the end or what was added.
                if (total > 0 && ahead.fill < ahead.bytes.size()) break;
                long count = fill_read_ahead(*entry);
                if (count < 0) {
                    if (total > 0) break;
                    return fail_errno<std::uint16_t>(static_cast<int>(-count));
                }
                if (count == 0) break;
            }
            std::size_t count = std::min(bytes.size() - total, ahead.fill - ahead.position);
            std::memcpy(bytes.data() + total, ahead.bytes.data() + ahead.position, count);
            ahead.position += count;
            total += count;
        }
        return done(static_cast<std::uint16_t>(total));
    }

    ValueAnswer<std::uint16_t> write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint16_t>(dos_error::invalid_handle);
        if (!entry->failure_for_next_call.ok()) return failed<std::uint16_t>(std::exchange(entry->failure_for_next_call, {}));
        if (!entry->position_lost_by.ok()) return failed<std::uint16_t>(entry->position_lost_by);
        if (entry->fd < 0) return done(static_cast<std::uint16_t>(bytes.size()));
        if (entry->write_protected) return fail_errno<std::uint16_t>(EROFS);
        if (entry->identity) {
            // Another handle's cut comes first; what others read ahead may be changed.
            if (!alone_on_file(*entry)) {
                settle_others(*entry->identity, entry);
                forget_read_ahead(*entry->identity);
            } else {
                rewind_deferring_failure(*entry);
            }
        } else if (entry->block_device) {
            forget_read_ahead();
        }
        if (bytes.empty()) return cut(*entry);
        if (entry->regular && entry->writable && !entry->safety_known) {
            Answer found = find_safe_end(*entry);
            if (!found.ok()) return failed<std::uint16_t>(found);
        }
        if (entry->regular && entry->writable && !entry->standard) {
            bool gathering = can_gather(*entry, bytes.size());
            if (!gathering || entry->gathered->size() + bytes.size() > gather_capacity) {
                Answer flushed = flush(*entry);
                if (!flushed.ok()) return failed<std::uint16_t>(flushed);
            }
            if (gathering) {
                entry->gathered->insert(entry->gathered->end(), bytes.begin(), bytes.end());
                return done(static_cast<std::uint16_t>(bytes.size()));
            }
            // Written at once, the host's count is DOS's count.
        }
        return write_through(*entry, bytes);
    }

    ValueAnswer<std::uint32_t> seek(FileHandle handle, Origin origin, std::int32_t offset) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint32_t>(dos_error::invalid_handle);
        if (!entry->failure_for_next_call.ok()) return failed<std::uint32_t>(std::exchange(entry->failure_for_next_call, {}));
        if (!entry->position_lost_by.ok() && origin == Origin::current) return failed<std::uint32_t>(entry->position_lost_by);
        if (entry->fd < 0 || !entry->seekable) return done<std::uint32_t>(0);
        if (Answer rewound = rewind_read_ahead(*entry); !rewound.ok()) return failed<std::uint32_t>(rewound);
        // Where the position stands needs no cut; a seek from the end or beyond the
        // bytes written does.
        if (entry->identity && !(origin == Origin::current && offset == 0)) {
            const bool cutting = entry->cut_pending;
            Answer settled = settle_file(*entry->identity, *entry);
            if (!settled.ok()) return failed<std::uint32_t>(settled);
            // The cut just made ends the file where the handle stands.
            if (cutting && origin == Origin::end && offset == 0 && entry->position) {
                entry->position_lost_by = {};
                return done(static_cast<std::uint32_t>(*entry->position));
            }
        } else {
            Answer flushed = flush(*entry);
            if (!flushed.ok()) return failed<std::uint32_t>(flushed);
        }
        int whence = origin == Origin::start ? SEEK_SET : origin == Origin::current ? SEEK_CUR : SEEK_END;
        long position = sys::seek(entry->fd, offset, whence);
        if (position < 0) {
            entry->position.reset();
            if (position == -EINVAL) return fail<std::uint32_t>(dos_error::invalid_function);
            return fail_errno<std::uint32_t>(static_cast<int>(-position));
        }
        entry->position = static_cast<std::uint64_t>(position);
        if (origin != Origin::current) entry->position_lost_by = {};
        return done(static_cast<std::uint32_t>(position));
    }

    Answer close(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<int>(dos_error::invalid_handle);
        Answer settled = settle(*entry);
        if (!entry->failure_for_next_call.ok()) settled = entry->failure_for_next_call;
        Entry closing = std::move(*entry);
        *entry = Entry{};
        if (closing.ahead && !spare_ahead_) spare_ahead_ = std::move(closing.ahead);
        if (closing.gathered && !spare_gathering_) spare_gathering_ = std::move(closing.gathered);
        // The standard handles stay open on the host: the console writes to them.
        if (closing.fd < 0 || closing.standard) return settled;
        // Linux releases the descriptor even when close reports EINTR.
        if (long closed = sys::close(closing.fd); closed < 0 && closed != -EINTR)
            return fail_errno<int>(static_cast<int>(-closed));
        return settled;
    }

    // Only an entry of that very name (with or without case) is removed: never a
    // long host name that merely shares the DOS form.
    Answer delete_file(std::string_view path) override {
        Resolved name = resolve(path, Reach::by_name);
        if (name.host_error) return fail_errno<int>(name.host_error);
        if (name.error) return fail<int>(name.error);
        if (name.device != DosDevice::none) return fail<int>(dos_error::access_denied);
        if (!name.exists) return fail<int>(dos_error::file_not_found);
        struct stat status;
        if (long found = sys::link_status(name.host_path.c_str(), status); found != 0)
            return fail_errno<int>(static_cast<int>(-found));
        if (S_ISDIR(status.st_mode)) return fail<int>(dos_error::access_denied);
        if (posix::read_only_attribute(status)) return fail_read_only<int>();
        if (long removed = sys::unlink(name.host_path.c_str()); removed != 0)
            return fail_errno<int>(static_cast<int>(-removed));
        return {};
    }

    ValueAnswer<std::uint16_t> device_information(FileHandle handle) override {
        return HandleTable::device_information(handle);
    }

    Answer set_device_information(FileHandle handle, std::uint16_t information) override {
        return HandleTable::set_device_information(handle, information);
    }

    Answer commit(std::string_view path) override {
        Resolved name = resolve(path);
        if (name.host_error) return fail_errno<int>(name.host_error);
        if (name.error) return fail<int>(name.error);
        if (name.device != DosDevice::none) return {};
        if (!name.exists) return fail<int>(dos_error::file_not_found);
        if (struct stat status; status_of(name, status) == 0) settle_others(identity_of(status));
        // Any descriptor of the file writes it through; one that may only be
        // written is opened for writing, and nothing is written by it.
        long fd = sys::open(name.host_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd == -EACCES) fd = sys::open(name.host_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail_errno<int>(static_cast<int>(-fd));
        if (Answer file = sync_and_close(static_cast<int>(fd)); !file.ok()) return file;
        // A directory that its user may enter but not read cannot be opened to be
        // written through; its entries stay the file system's to write.
        long directory = sys::open(directory_of(name.host_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) return directory == -EACCES ? Answer{} : fail_errno<int>(static_cast<int>(-directory));
        return sync_and_close(static_cast<int>(directory));
    }

    ExtendedError extended_error() override { return last_error(); }

    std::uint8_t current_drive() override { return working().substituted ? 3 : 2; }
    // C:'s root is the host's "/", also while D: stands for a deep working directory.
    std::uint8_t host_root_drive() override { return 2; }

    // C: is the host's root, its current directory the working directory unless
    // that stands as the root of the substitute drive D:.
    ValueAnswer<std::string> current_directory(std::uint8_t drive) override {
        const WorkingDirectory& cwd = working();
        if (drive == 0) drive = static_cast<std::uint8_t>(current_drive() + 1);
        if (drive == 3) return done(cwd.substituted ? std::string() : cwd.dos_form);
        if (drive == 4 && cwd.substituted) return done(std::string());
        return fail<std::string>(dos_error::invalid_drive);
    }

    ValueAnswer<FileIdentity> identify(std::string_view path) override {
        Resolved name = resolve(path);
        if (name.host_error) return fail_errno<FileIdentity>(name.host_error);
        if (name.error) return fail<FileIdentity>(name.error);
        if (name.device != DosDevice::none || !name.exists) return fail<FileIdentity>(dos_error::file_not_found);
        struct stat status;
        if (long found = status_of(name, status); found != 0) return fail_errno<FileIdentity>(static_cast<int>(-found));
        return done(identity_of(status));
    }

    std::optional<FileIdentity> identify(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return std::nullopt;
        return entry->identity;
    }

    // The descriptor's status now: its own file, also when the name has since
    // gone to another; the times to the nanosecond where the file system keeps them.
    ValueAnswer<std::optional<FileState>> state(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::optional<FileState>>(dos_error::invalid_handle);
        if (!entry->regular || entry->fd < 0) return done(std::optional<FileState>{});
        if (Answer settled = settle_file(*entry->identity, *entry); !settled.ok())
            return failed<std::optional<FileState>>(settled);
        struct stat status;
        if (long found = sys::file_status(entry->fd, status); found != 0)
            return fail_errno<std::optional<FileState>>(static_cast<int>(-found));
        auto nanoseconds = [](const struct timespec& time) {
            return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        return done(std::optional<FileState>{FileState{identity_of(status), static_cast<std::uint64_t>(status.st_size),
                                                       nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)}});
    }

    // The length from the file's status, without opening it, where the status
    // alone says that reading it is allowed; anything else is asked by opening.
    ValueAnswer<std::optional<std::uint32_t>> length_of(std::string_view path) override {
        Resolved name = resolve(path);
        if (name.host_error) return fail_errno<std::optional<std::uint32_t>>(name.host_error);
        if (name.error) return fail<std::optional<std::uint32_t>>(name.error);
        if (name.device != DosDevice::none) return done(std::optional<std::uint32_t>{});
        if (!name.exists) return fail<std::optional<std::uint32_t>>(dos_error::file_not_found);
        struct stat status;
        if (long found = status_of(name, status); found != 0)
            return fail_errno<std::optional<std::uint32_t>>(static_cast<int>(-found));
        if (S_ISDIR(status.st_mode)) return fail<std::optional<std::uint32_t>>(dos_error::access_denied);
        if (!S_ISREG(status.st_mode) || !readable_by_status(status)) return Files::length_of(path);
        FileIdentity identity = identity_of(status);
        bool pending = false;
        for (const Entry& entry : entries())
            if (entry.used && entry.identity == identity && has_pending(entry)) pending = true;
        if (pending) {
            // As an open would: the cuts and bytes that DOS has made first.
            settle_others(identity);
            if (long found = sys::status(name.host_path.c_str(), status); found != 0)
                return fail_errno<std::optional<std::uint32_t>>(static_cast<int>(-found));
        }
        return done(std::optional<std::uint32_t>{static_cast<std::uint32_t>(status.st_size)});
    }

    // Every cut made on the host, for a child that is about to look at the files.
    void settle_all() {
        for (Entry& entry : entries())
            if (entry.used) settle_deferring_failure(entry);
    }

private:
    friend HostPath platform::host_path_of(std::string_view dos_path);

    friend class HandleTable<PosixFiles, Entry>;
    void make_standard_entries(std::vector<Entry>& entries) {
        entries.resize(5);
        for (int fd = 0; fd < 3; ++fd) {
            entries[fd] = host_entry(fd, false);
            entries[fd].standard = true;
        }
        entries[3] = device_entry(-1, DosDevice::serial);
        entries[3].standard = true;
        entries[4] = device_entry(-1, DosDevice::printer);
        entries[4].standard = true;
    }

    // The host working directory at the first use, which is before the program
    // could change it: the program never does.
    const WorkingDirectory& working() {
        if (!working_read_) {
            working_read_ = true;
            std::vector<char> buffer(PATH_MAX + 1);
            const char* path = sys::current_directory(buffer.data(), buffer.size()) == 0
                                   ? buffer.data()
                                   : posix::unnamed_working_directory.data();
            working_ = posix::working_directory_of(path);
        }
        return working_;
    }

    Resolved resolve(std::string_view dos_path, Reach reach = Reach::by_name_or_form) {
        Resolved name = posix::resolve<posix::WalkCalls>(working(), dos_path, reach);
        // Without memory for a lookup the name is not known to be missing.
        if (name.host_error == ENOMEM) throw std::bad_alloc();
        return name;
    }

    // The hold of the working directory (the policy is the handle table's) is a
    // lock on the run's own descriptor of it: a run killed outright leaves none
    // behind, and the interpreter, which replaces TABWENDE.OUT by a rename, neither
    // inherits nor meets it.
    Answer hold_directory_of(const std::string& host_path) {
        return hold_directory_for_write([&] { return directory_of(host_path) == working().host; },
                                        [&] {
                                            long fd = sys::open(working().host.c_str(),
                                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                                            if (fd < 0) return HoldTry::cannot_hold;
                                            if (long locked = sys::lock(static_cast<int>(fd), LOCK_EX | LOCK_NB);
                                                locked < 0) {
                                                bool held_by_another = locked == -EWOULDBLOCK;
                                                sys::close(static_cast<int>(fd));
                                                // Else a file system without locks.
                                                return held_by_another ? HoldTry::held_by_another
                                                                       : HoldTry::cannot_hold;
                                            }
                                            return HoldTry::held;
                                        });
    }

    // A descriptor's file written through to the disk, and closed. A file system
    // that cannot (a pipe, a special file) has nothing to write.
    Answer sync_and_close(int fd) {
        long synced = sys::sync(fd);
        int host_error = synced < 0 && synced != -EINVAL && synced != -EROFS ? static_cast<int>(-synced) : 0;
        if (long closed = sys::close(fd); closed < 0 && closed != -EINTR && host_error == 0)
            host_error = static_cast<int>(-closed);
        if (host_error) return fail_errno<int>(host_error);
        return {};
    }

    static std::string directory_of(const std::string& host_path) {
        std::size_t slash = host_path.rfind('/');
        if (slash == std::string::npos) return {};
        return slash == 0 ? std::string("/") : host_path.substr(0, slash);
    }

    // Opens for writing, never through a link planted in a shared directory.
    // The descriptor, or the negated host error.
    static long open_for_writing(const std::string& path, int flags, mode_t mode = 0) {
        long fd = sys::open(path.c_str(), flags | O_NOFOLLOW, mode);
        if (fd != -ELOOP) return fd;
        struct stat link;
        // Not a link in the last component: a loop on the way, path not found.
        if (sys::link_status(path.c_str(), link) != 0 || !S_ISLNK(link.st_mode)) return -ELOOP;
        struct stat directory;
        if (sys::status(directory_of(path).c_str(), directory) == 0 &&
            posix::is_planted_link(directory, link, static_cast<uid_t>(sys::effective_user())))
            return -EACCES;
        return sys::open(path.c_str(), flags, mode);
    }

    static Entry device_entry(int fd, DosDevice device) {
        Entry entry;
        entry.used = true;
        entry.fd = fd;
        entry.device = device;
        return entry;
    }

    // The entry of a descriptor; what fstat cannot tell stays a device of
    // characters, for a standard handle. An opened file's status is asked first.
    static Entry host_entry(int fd, bool writable) {
        struct stat status;
        if (sys::file_status(fd, status) != 0) {
            Entry entry = device_entry(fd, DosDevice::none);
            entry.writable = writable;
            return entry;
        }
        return host_entry(fd, writable, status);
    }

    static Entry host_entry(int fd, bool writable, const struct stat& status) {
        Entry entry = device_entry(fd, DosDevice::none);
        entry.writable = writable;
        entry.regular = S_ISREG(status.st_mode);
        entry.block_device = S_ISBLK(status.st_mode);
        entry.seekable = entry.regular || entry.block_device;
        entry.terminal = S_ISCHR(status.st_mode) && posix::is_terminal(fd);
        if (entry.regular) entry.identity = identity_of(status);
        return entry;
    }

    // Root reads every file; the owner reads by the owner's bit alone. Other users
    // depend on groups and access lists, which only an open judges.
    static bool readable_by_status(const struct stat& status) {
        static const uid_t user = static_cast<uid_t>(sys::effective_user());
        if (user == 0) return true;
        return status.st_uid == user && (status.st_mode & S_IRUSR);
    }

    ValueAnswer<FileHandle> open_device(DosDevice device) {
        long fd = -1;
        if (device == DosDevice::console && posix::terminal_fd() >= 0) {
            fd = sys::dup(posix::terminal_fd());
            if (fd < 0) return fail_errno<FileHandle>(static_cast<int>(-fd));
        }
        // Without a terminal CON has nothing attached.
        DosDevice kind = fd < 0 && device == DosDevice::console ? DosDevice::null : device;
        return add_entry(device_entry(static_cast<int>(fd), kind));
    }

    ValueAnswer<FileHandle> adopt(int fd, Access access) {
        // A file whose kind cannot be told would be taken for a device of
        // characters, with nothing in it.
        struct stat status;
        if (long found = sys::file_status(fd, status); found != 0) {
            sys::close(fd);
            return fail_errno<FileHandle>(static_cast<int>(-found));
        }
        // A directory put under the name since it was looked up is refused as one
        // found there: reading it fails on every host call.
        if (S_ISDIR(status.st_mode)) {
            sys::close(fd);
            return fail<FileHandle>(dos_error::access_denied);
        }
        Entry entry = host_entry(fd, access != Access::read, status);
        entry.position = 0;
        if (access == Access::read && entry.regular) {
            // Without the memory for it the file is read as DOS asks, piece by piece.
            try {
                if (spare_ahead_) entry.ahead = std::move(spare_ahead_);
                else entry.ahead = std::make_shared<ReadAhead>();
                entry.ahead->position = entry.ahead->fill = 0;
            } catch (const std::bad_alloc&) {
                entry.ahead.reset();
            }
        }
        return add_entry(std::move(entry));
    }

    // A full read of a file, or what one read of a device gives; the negated host
    // error on failure.
    static long host_read(int fd, std::span<std::uint8_t> bytes, bool regular) {
        long failure = 0;
        WholeCount read = move_whole_count(bytes.size(), regular, [&](std::size_t done) {
            long count = sys::again([&] { return sys::read(fd, bytes.data() + done, bytes.size() - done); });
            if (count < 0) failure = count;
            return count < 0 ? HostPiece{0, true} : HostPiece{static_cast<std::size_t>(count), false};
        });
        return read.failed ? failure : static_cast<long>(read.count);
    }

    ValueAnswer<FileHandle> add_entry(Entry entry) {
        int fd = entry.fd;
        ++handles_added_;
        ValueAnswer<FileHandle> added = HandleTable::add_entry(std::move(entry));
        if (!added.ok() && fd >= 0) sys::close(fd);
        return added;
    }

    template <class Value>
    ValueAnswer<Value> fail_errno(int host_error) {
        HostAnswer mapped = dos_answer_of(host_error);
        if (mapped.critical != Critical::none) return fail_critical<Value>(mapped.critical);
        return fail<Value>(mapped.dos);
    }

    // ---- The host's buffers ----------------------------------------------------
    // DOS's 512-byte reads and writes cost few host calls: a file opened only for
    // reading is read ahead, writes that only overwrite the file's own blocks are
    // gathered, and a cut waits until something could see the length. Whatever
    // another handle, a lookup by name or another program could see is settled
    // first; a failure met while settling for another call is the handle's own
    // next answer.

    // A write of no bytes: the file ends at the position.
    ValueAnswer<std::uint16_t> cut(Entry& entry) {
        if (entry.regular && entry.writable && !entry.standard) {
            // The cut is made on the host when something could see the length or
            // the bytes behind it; the writes that follow overwrite in place.
            // Cutting a file and writing it again makes ext4 flush it at the close.
            entry.cut_pending = true;
            return done<std::uint16_t>(0);
        }
        if (entry.regular) {
            long position = sys::seek(entry.fd, 0, SEEK_CUR);
            if (position >= 0) position = sys::cut(entry.fd, position);
            if (position < 0) return fail_errno<std::uint16_t>(static_cast<int>(-position));
        }
        return done<std::uint16_t>(0);
    }

    // The bytes to the host now; DOS's count is the host's.
    ValueAnswer<std::uint16_t> write_through(Entry& entry, std::span<const std::uint8_t> bytes) {
        // A write that begins at the file size limit is refused (with SIGXFSZ where a
        // host does not ignore it): for DOS the disk is full and takes nothing.
        if (entry.regular && entry.writable) {
            if (entry.size_limit != no_size_limit && !entry.position) {
                long position = sys::seek(entry.fd, 0, SEEK_CUR);
                if (position < 0) return fail_errno<std::uint16_t>(static_cast<int>(-position));
                entry.position = static_cast<std::uint64_t>(position);
            }
            if (entry.position && *entry.position >= entry.size_limit) return done<std::uint16_t>(0);
        }
        bool interrupted = false;
        int host_error = 0;
        // A file takes fewer bytes only when it is full; asking again would go past
        // the size limit. A device or a pipe is written to the whole count.
        WholeCount written = move_whole_count(bytes.size(), !entry.regular, [&](std::size_t done) {
            long count = sys::again([&] { return sys::write(entry.fd, bytes.data() + done, bytes.size() - done); });
            if (count >= 0) return HostPiece{static_cast<std::size_t>(count), false};
            host_error = static_cast<int>(-count);
            interrupted = host_error == EINTR;
            // A full disk takes nothing more: a short count.
            return HostPiece{0, posix::dos_error_of(host_error, 0) != dos_error::disk_full};
        });
        // The break, also after a part: the count would read as a full disk.
        if (interrupted) {
            if (written.count > 0) entry.position.reset();
            return fail_errno<std::uint16_t>(host_error);
        }
        if (written.failed) return fail_errno<std::uint16_t>(host_error);
        if (entry.position) *entry.position += written.count;
        return done(static_cast<std::uint16_t>(written.count));
    }

    static constexpr std::size_t gather_capacity = 64 * 1024;

    // Brings the host file up to what DOS did through the handle: the gathered
    // bytes written, then a pending cut made: the file ends at the position, which
    // is the cut's position and the bytes written since. A cut stays pending when
    // the host refuses, for the close to report.
    Answer settle(Entry& entry) {
        Answer flushed = flush(entry);
        if (!flushed.ok() || !entry.cut_pending) return flushed;
        long position = entry.position ? static_cast<long>(*entry.position) : sys::seek(entry.fd, 0, SEEK_CUR);
        if (position < 0) return fail_errno<int>(static_cast<int>(-position));
        struct stat status;
        if (long found = sys::file_status(entry.fd, status); found < 0) return fail_errno<int>(static_cast<int>(-found));
        if (status.st_size != position) {
            if (long cut = sys::cut(entry.fd, position); cut < 0) return fail_errno<int>(static_cast<int>(-cut));
            if (entry.identity) forget_read_ahead(*entry.identity);
        }
        entry.cut_pending = false;
        return {};
    }

    static bool has_pending(const Entry& entry) {
        return entry.cut_pending || (entry.gathered && !entry.gathered->empty());
    }

    // Whether a write of `count` bytes at the position can wait in the gathering:
    // the host cannot write fewer than all of them. That holds for bytes that
    // overwrite the file's own blocks on ext4, below the file size limit; anything
    // else goes to the host at once, so that a full disk gives DOS's short count
    // on the very write that filled it.
    bool can_gather(Entry& entry, std::size_t count) {
        if (!entry.position || entry.safe_end == 0) return false;
        std::size_t held = entry.gathered ? entry.gathered->size() : 0;
        if (*entry.position + held + count > entry.safe_end) return false;
        if (!entry.gathered) {
            // Without the memory for it the bytes go to the host at once, as DOS's do.
            try {
                entry.gathered = spare_gathering_ ? std::move(spare_gathering_) : std::make_shared<std::vector<std::uint8_t>>();
                entry.gathered->reserve(gather_capacity);
            } catch (const std::bad_alloc&) {
                entry.gathered.reset();
                return false;
            }
        }
        return true;
    }

    // Where the file's own blocks end: at its first hole, the end of the file
    // included. Other file systems may need room to overwrite (copy on write,
    // shared extents) and gather nothing.
    Answer find_safe_end(Entry& entry) {
        entry.safety_known = true;
        entry.safe_end = 0;
        struct rlimit limit;
        if (sys::resource_limit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            entry.size_limit = static_cast<std::uint64_t>(limit.rlim_cur);
#ifdef __linux__
        if (!on_ext4(entry)) return {};
        if (!entry.position) {
            long position = sys::seek(entry.fd, 0, SEEK_CUR);
            if (position < 0) return fail_errno<int>(static_cast<int>(-position));
            entry.position = static_cast<std::uint64_t>(position);
        }
        // Asking for the hole moves the position there; a handle that cannot be
        // put back does not know where its next bytes go.
        long hole = sys::seek(entry.fd, 0, SEEK_HOLE);
        if (long back = sys::seek(entry.fd, static_cast<long>(*entry.position), SEEK_SET); back < 0) {
            entry.position.reset();
            entry.position_lost_by = fail_errno<int>(static_cast<int>(-back));
            return entry.position_lost_by;
        }
        if (hole <= 0) return {};
        entry.safe_end = std::min(static_cast<std::uint64_t>(hole), entry.size_limit);
#endif
        return {};
    }

#ifdef __linux__
    // A device holds one file system while it is mounted: asked once per device.
    bool on_ext4(const Entry& entry) {
        if (entry.identity && ext4_device_ && ext4_device_->first == entry.identity->device)
            return ext4_device_->second;
        struct statfs file_system;
        if (sys::file_system_status(entry.fd, &file_system) != 0) return false;
        bool ext4 = file_system.f_type == EXT4_SUPER_MAGIC;
        if (entry.identity) ext4_device_.emplace(entry.identity->device, ext4);
        return ext4;
    }
#endif

    // The gathered bytes to the host. They cannot come up short but for a failing
    // device, which is the answer then.
    Answer flush(Entry& entry) {
        if (!entry.gathered || entry.gathered->empty()) return {};
        std::vector<std::uint8_t>& bytes = *entry.gathered;
        std::size_t total = 0;
        int host_error = 0;
        while (total < bytes.size()) {
            long count = sys::again([&] { return sys::write(entry.fd, bytes.data() + total, bytes.size() - total); });
            if (count <= 0) {
                host_error = count < 0 ? static_cast<int>(-count) : EIO;
                break;
            }
            total += static_cast<std::size_t>(count);
        }
        bytes.clear();
        if (host_error) {
            entry.position.reset();
            return fail_errno<int>(host_error);
        }
        if (entry.position) *entry.position += total;
        return {};
    }

    // The same for every handle of one host file; the answer is `own`'s.
    Answer settle_file(const FileIdentity& identity, Entry& own) {
        settle_others(identity, &own);
        return settle(own);
    }

    // The handles of one host file but `except`, for a call on another handle or
    // name that is to see what they did.
    void settle_others(const FileIdentity& identity, const Entry* except = nullptr) {
        for (Entry& entry : entries())
            if (entry.used && has_pending(entry) && &entry != except && entry.identity == identity)
                settle_deferring_failure(entry);
    }

    // Settles a handle on another call's behalf: a failure is that handle's, the
    // answer of its next call.
    void settle_deferring_failure(Entry& entry) {
        Answer settled = settle(entry);
        if (!settled.ok() && entry.failure_for_next_call.ok()) entry.failure_for_next_call = settled;
    }

    // A read can reach the bytes behind another handle's cut or among its gathered
    // writes: those go to the host first.
    Answer settle_before_reading(Entry& entry) {
        if (!entry.identity) return {};
        return settle_file(*entry.identity, entry);
    }

    // The next piece of a file opened only for reading, which has nothing pending of
    // its own; the count, or the negated host error.
    long fill_read_ahead(Entry& entry) {
        if (entry.identity) settle_others(*entry.identity, &entry);
        ReadAhead& ahead = *entry.ahead;
        long count = host_read(entry.fd, ahead.bytes, false);
        if (count < 0) return count;
        ahead.position = 0;
        ahead.fill = static_cast<std::size_t>(count);
        return count;
    }

    // The host position goes back to where DOS stands, the bytes read ahead dropped.
    Answer rewind_read_ahead(Entry& entry) {
        if (!entry.ahead || entry.ahead->position == entry.ahead->fill) return {};
        off_t back = -static_cast<off_t>(entry.ahead->fill - entry.ahead->position);
        entry.ahead->position = entry.ahead->fill = 0;
        if (long moved = sys::seek(entry.fd, back, SEEK_CUR); moved < 0) return fail_errno<int>(static_cast<int>(-moved));
        return {};
    }

    // Rewinds a handle on another call's behalf; a failure is its next answer.
    void rewind_deferring_failure(Entry& entry) {
        Answer rewound = rewind_read_ahead(entry);
        if (!rewound.ok() && entry.failure_for_next_call.ok()) entry.failure_for_next_call = rewound;
    }

    // A write by this program may change what was read ahead on another handle of
    // the same file.
    void forget_read_ahead(const FileIdentity& identity) {
        for (Entry& entry : entries())
            if (entry.used && entry.identity == identity) rewind_deferring_failure(entry);
    }
    // A block device may hold any file.
    void forget_read_ahead() {
        for (Entry& entry : entries())
            if (entry.used) rewind_deferring_failure(entry);
    }

    // Whether no other handle of the program reaches the entry's file. Only a new
    // handle can change that answer (identities do not change while open, a close
    // only takes a sharer away), so it is kept until the next one is added.
    bool alone_on_file(Entry& entry) {
        if (entry.alone_checked_at == handles_added_) return true;
        for (const Entry& other : entries())
            if (other.used && &other != &entry && other.identity == entry.identity) return false;
        entry.alone_checked_at = handles_added_;
        return true;
    }

    // A closed handle's buffers, for the next to take.
    std::shared_ptr<ReadAhead> spare_ahead_;
    std::shared_ptr<std::vector<std::uint8_t>> spare_gathering_;
    std::uint64_t handles_added_ = 1;  // an entry's alone_checked_at of 0 was never checked
    WorkingDirectory working_;
    bool working_read_ = false;
    std::optional<std::pair<std::uint64_t, bool>> ext4_device_;  // the last device asked
};

PosixFiles posix_files;

}  // namespace

HostPath host_path_of(std::string_view dos_path) { return posix::host_path_of(posix_files.resolve(dos_path)); }

HostPath program_path_of(std::string_view dos_path) {
    static std::string known_dos_path;
    static HostPath known;
    if (!known.path.empty() && dos_path == known_dos_path) return known;
    HostPath found = host_path_of(dos_path);
    if (found.dos_error == 0 && found.device == DosDevice::none) {
        known_dos_path = dos_path;
        known = found;
    }
    return found;
}

namespace posix {

void settle_files() { posix_files.settle_all(); }

}  // namespace posix

template <>
Files& host_implementation<Files>() {
    return posix_files;
}

}  // namespace tw::platform
