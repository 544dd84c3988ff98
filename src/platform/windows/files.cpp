// DOS file services on Windows: the DOS path goes to the Win32 file functions as
// DOS hands it on; the drives, the case-blind names, the short names and the
// devices are Windows' own.

#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/dos/component.hpp"
#include "platform/dos/path.hpp"
#include "platform/common/handle_table.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/whole_count.hpp"
#include "platform/windows/host_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace tw::platform {

namespace {

using windows::DosAnswer;
using windows::dos_answer_of;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The device the last component names, as DOS finds its devices: in every
// directory and under every extension. Windows opens them so too, CLOCK$ aside;
// the program needs to know which one is NUL and which is CON.
DosDevice device_of(std::string_view path) {
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1]) && path[start - 1] != ':') --start;
    return dos_device_named(path.substr(start));
}

// DOS's compatibility mode lets every handle of the program share the file; the
// command interpreter's copy may replace it while a handle is open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

FileIdentity identity_in(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber, joined(information.nFileIndexHigh, information.nFileIndexLow)};
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    return identity_in(information);
}

struct Entry {
    bool used = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool standard = false;
    bool null = false;       // NUL, and the devices with nothing attached
    bool console = false;
    bool character = false;  // a device of characters
    bool disk = false;       // a file on a disk: positions, lengths, full reads
    std::uint8_t drive = 2;
    std::uint16_t raw_bits = 0;
    std::optional<FileIdentity> identity;

    std::uint16_t device_word() const {
        if (null) return device_info::character_device | device_info::null_device;
        if (console) return device_info::character_device | device_info::standard_input | device_info::standard_output;
        if (character || !disk) return device_info::character_device;
        return drive;
    }
};


class WindowsFiles final : public Files, public HandleTable<WindowsFiles, Entry> {
public:

    ValueAnswer<FileHandle> open(std::string_view path, Access access) override {
        DWORD rights = access == Access::read    ? GENERIC_READ
                       : access == Access::write ? GENERIC_WRITE
                                                 : GENERIC_READ | GENERIC_WRITE;
        return open_host(path, rights, OPEN_EXISTING);
    }

    ValueAnswer<FileHandle> create_new(std::string_view path) override {
        return open_host(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    }

    ValueAnswer<std::uint16_t> read(FileHandle handle, std::span<std::uint8_t> bytes) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint16_t>(dos_error::invalid_handle);
        if (entry->null || entry->handle == INVALID_HANDLE_VALUE) return done<std::uint16_t>(0);
        DWORD error = 0;
        // Only a disk file goes on to the full count; a pipe or a device gives what
        // it has.
        WholeCount read = move_whole_count(bytes.size(), entry->disk, [&](std::size_t done) {
            DWORD count = 0;
            if (ReadFile(entry->handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count, nullptr))
                return HostPiece{count, false};
            error = GetLastError();
            // The writer of a pipe has gone: the end of the input.
            return HostPiece{0, error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF};
        });
        if (read.failed) return fail_win32<std::uint16_t>(error);
        return done(static_cast<std::uint16_t>(read.count));
    }

    ValueAnswer<std::uint16_t> write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint16_t>(dos_error::invalid_handle);
        if (entry->null || entry->handle == INVALID_HANDLE_VALUE) return done(static_cast<std::uint16_t>(bytes.size()));
        if (bytes.empty()) {
            // A write of no bytes cuts a file at its position.
            if (entry->disk && !SetEndOfFile(entry->handle)) return fail_win32<std::uint16_t>(GetLastError());
            return done<std::uint16_t>(0);
        }
        DWORD error = 0;
        WholeCount written = move_whole_count(bytes.size(), true, [&](std::size_t done) {
            DWORD count = 0;
            if (WriteFile(entry->handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &count,
                          nullptr))
                return HostPiece{count, false};
            error = GetLastError();
            // A full disk takes nothing more: a short count.
            return HostPiece{0, !dos_answer_of(error).disk_full};
        });
        if (written.failed) return fail_win32<std::uint16_t>(error);
        return done(static_cast<std::uint16_t>(written.count));
    }

    ValueAnswer<std::uint32_t> seek(FileHandle handle, Origin origin, std::int32_t offset) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint32_t>(dos_error::invalid_handle);
        if (!entry->disk) return done<std::uint32_t>(0);
        DWORD method = origin == Origin::start ? FILE_BEGIN : origin == Origin::current ? FILE_CURRENT : FILE_END;
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        LARGE_INTEGER position;
        if (!SetFilePointerEx(entry->handle, distance, &position, method)) return fail_win32<std::uint32_t>(GetLastError());
        return done(static_cast<std::uint32_t>(position.QuadPart));
    }

    Answer close(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<int>(dos_error::invalid_handle);
        Entry closing = *entry;
        *entry = Entry{};
        // The standard handles stay open on the host: the console writes to them.
        if (closing.standard || closing.handle == INVALID_HANDLE_VALUE) return {};
        if (!CloseHandle(closing.handle)) return fail_win32<int>(GetLastError());
        return {};
    }

    ValueAnswer<std::uint16_t> device_information(FileHandle handle) override {
        return HandleTable::device_information(handle);
    }

    Answer set_device_information(FileHandle handle, std::uint16_t information) override {
        return HandleTable::set_device_information(handle, information);
    }

    // Windows refuses a read-only file, a folder and a device as DOS does.
    Answer delete_file(std::string_view path) override {
        if (device_of(path) != DosDevice::none) return fail<int>(dos_error::access_denied);
        if (!DeleteFileW(windows::wide_of_cp437(path).c_str())) return fail_win32<int>(GetLastError());
        return {};
    }

    // Windows writes a file through to the disk by a handle with write access; a
    // directory's entry goes with the file's metadata.
    Answer commit(std::string_view path) override {
        if (device_of(path) != DosDevice::none) return {};
        std::wstring wide = windows::wide_of_cp437(path);
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail_win32<int>(GetLastError());
        bool flushed = FlushFileBuffers(handle);
        DWORD error = flushed ? 0 : GetLastError();
        CloseHandle(handle);
        if (!flushed) return fail_win32<int>(error);
        return {};
    }

    ExtendedError extended_error() override { return last_error(); }

    std::uint8_t current_drive() override {
        std::wstring directory = working_directory();
        if (directory.size() >= 2 && directory[1] == L':') {
            wchar_t letter = directory[0];
            if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
            if (letter >= L'A' && letter <= L'Z') return static_cast<std::uint8_t>(letter - L'A');
        }
        // A working directory without a drive (a network share) is taken as C:'s.
        return 2;
    }

    ValueAnswer<std::string> current_directory(std::uint8_t drive) override {
        std::uint8_t current = current_drive();
        std::uint8_t wanted = drive == 0 ? current : static_cast<std::uint8_t>(drive - 1);
        if (wanted > 25) return fail<std::string>(dos_error::invalid_drive);
        wchar_t root[] = {static_cast<wchar_t>(L'A' + wanted), L':', L'\\', L'\0'};
        std::wstring directory;
        if (wanted == current) {
            directory = working_directory();
        } else {
            if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return fail<std::string>(dos_error::invalid_drive);
            // The drive's own current directory, as Windows keeps one per drive.
            wchar_t relative[] = {root[0], L':', L'\0'};
            directory = full_path_of(relative);
        }
        return done(dos_form_of_directory(directory));
    }

    ValueAnswer<FileIdentity> identify(std::string_view path) override {
        if (device_of(path) != DosDevice::none) return fail<FileIdentity>(dos_error::file_not_found);
        HANDLE handle = CreateFileW(windows::wide_of_cp437(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return fail_win32<FileIdentity>(GetLastError());
        std::optional<FileIdentity> identity;
        if (GetFileType(handle) == FILE_TYPE_DISK) identity = identity_of(handle);
        CloseHandle(handle);
        if (!identity) return fail<FileIdentity>(dos_error::file_not_found);
        return done(*identity);
    }

    std::optional<FileIdentity> identify(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return std::nullopt;
        return entry->identity;
    }

    // The volume, the file index, the size and the last write, as the handle's
    // file has them now; Windows answers no change of the entry here.
    ValueAnswer<std::optional<FileState>> state(FileHandle handle) override {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::optional<FileState>>(dos_error::invalid_handle);
        if (!entry->disk || entry->null || entry->handle == INVALID_HANDLE_VALUE) return done(std::optional<FileState>{});
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(entry->handle, &information))
            return fail_win32<std::optional<FileState>>(GetLastError());
        FileState state;
        state.identity = identity_in(information);
        state.length = joined(information.nFileSizeHigh, information.nFileSizeLow);
        state.written = static_cast<std::int64_t>(
            joined(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
        return done(std::optional<FileState>{state});
    }

private:

    static void describe(Entry& entry) {
        if (entry.handle == INVALID_HANDLE_VALUE) {
            entry.null = true;
            entry.character = true;
            return;
        }
        DWORD type = GetFileType(entry.handle);
        DWORD mode = 0;
        entry.disk = type == FILE_TYPE_DISK;
        entry.character = type == FILE_TYPE_CHAR;
        entry.console = entry.character && GetConsoleMode(entry.handle, &mode);
        if (entry.disk) entry.identity = identity_of(entry.handle);
    }

    ValueAnswer<FileHandle> open_host(std::string_view path, DWORD rights, DWORD disposition) {
        std::wstring wide = windows::wide_of_cp437(path);
        DosDevice device = device_of(path);
        // Windows has no clock device: CLOCK$ has nothing behind it, as NUL.
        if (device == DosDevice::clock) wide = L"NUL";
        if ((rights & GENERIC_WRITE) && device == DosDevice::none) {
            Answer held = hold_directory_of(wide);
            if (!held.ok()) return fail_raw<FileHandle>(held.error);
        }
        // The read-only attribute refuses write access, as on DOS. Windows refuses it
        // itself; wine run by root would let the write through.
        if (rights & GENERIC_WRITE) {
            DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return fail_read_only<FileHandle>();
        }
        HANDLE handle = CreateFileW(wide.c_str(), rights, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // No room for another entry in the directory.
            if (dos_answer_of(error).disk_full && disposition == CREATE_NEW) return fail_directory_full<FileHandle>();
            return fail_win32<FileHandle>(error);
        }
        Entry entry;
        entry.used = true;
        entry.handle = handle;
        describe(entry);
        entry.null = device == DosDevice::null || device == DosDevice::clock;
        if (path.size() >= 2 && path[1] == ':') entry.drive = static_cast<std::uint8_t>(ascii_upper(path[0]) - 'A');
        if (!entry.disk) entry.identity.reset();
        return add_entry(entry);
    }

    // The hold of the working directory (the policy is the handle table's) is a
    // named object of the directory's identity. The system closes the handle at any
    // end of the process, so no hold outlives its run, and it leaves nothing in the
    // directory; cmd.exe, whose copy writes TABWENDE.OUT, neither inherits nor
    // meets it.
    Answer hold_directory_of(const std::wstring& path) {
        std::optional<FileIdentity> directory;
        return hold_directory_for_write(
            [&] {
                directory = directory_identity(directory_of(path));
                return directory && directory == directory_identity(L".");
            },
            [&] {
                wchar_t name[64];
                std::swprintf(name, std::size(name), L"Global\\TabWende-%016llx-%016llx",
                              static_cast<unsigned long long>(directory->device),
                              static_cast<unsigned long long>(directory->node));
                HANDLE hold = CreateMutexW(nullptr, FALSE, name);
                DWORD error = GetLastError();
                // Another user's run holds an object it may not open: held all the same.
                bool held_by_another = hold ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
                if (held_by_another) {
                    if (hold) CloseHandle(hold);
                    return HoldTry::held_by_another;
                }
                // A host without named objects cannot hold it.
                if (!hold) return HoldTry::cannot_hold;
                directory_hold_ = hold;
                return HoldTry::held;
            });
    }

    static std::wstring directory_of(const std::wstring& path) {
        std::wstring full = full_path_of(path.c_str());
        std::size_t separator = full.find_last_of(L"\\/");
        if (separator == std::wstring::npos) return {};
        // The root keeps its backslash: "C:\".
        return full.substr(0, separator == 2 && full[1] == L':' ? separator + 1 : separator);
    }

    static std::optional<FileIdentity> directory_identity(const std::wstring& directory) {
        if (directory.empty()) return std::nullopt;
        HANDLE handle = CreateFileW(directory.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
        std::optional<FileIdentity> identity = identity_of(handle);
        CloseHandle(handle);
        return identity;
    }

    static std::wstring working_directory() {
        DWORD size = GetCurrentDirectoryW(0, nullptr);
        std::wstring directory(size, L'\0');
        DWORD length = GetCurrentDirectoryW(size, directory.data());
        directory.resize(length < size ? length : 0);
        return directory;
    }

    static std::wstring full_path_of(const wchar_t* path) {
        DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
        std::wstring full(size, L'\0');
        DWORD length = GetFullPathNameW(path, size, full.data(), nullptr);
        full.resize(length < size ? length : 0);
        return full;
    }

    // The directory as DOS names it: without drive and leading backslash, in its short
    // form, which Windows gives for a component that does not keep the 8.3 rules and
    // keeps for one that does, upper case as DOS spells names.
    static std::string dos_form_of_directory(const std::wstring& directory) {
        std::wstring form = directory;
        DWORD size = GetShortPathNameW(directory.c_str(), nullptr, 0);
        if (size > 0) {
            std::wstring short_form(size, L'\0');
            DWORD length = GetShortPathNameW(directory.c_str(), short_form.data(), size);
            if (length > 0 && length < size) {
                short_form.resize(length);
                form = short_form;
            }
        }
        if (form.size() >= 2 && form[1] == L':') form.erase(0, 2);
        while (!form.empty() && (form.front() == L'\\' || form.front() == L'/')) form.erase(0, 1);
        while (!form.empty() && form.back() == L'\\') form.pop_back();
        return ascii_upper(windows::cp437_of_wide_or_marked(form));
    }

    friend class HandleTable<WindowsFiles, Entry>;
    void make_standard_entries(std::vector<Entry>& entries) {
        entries.resize(5);
        const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int number = 0; number < 3; ++number) {
            Entry& entry = entries[number];
            entry.used = true;
            entry.standard = true;
            entry.handle = GetStdHandle(standard[number]);
            if (entry.handle == nullptr) entry.handle = INVALID_HANDLE_VALUE;
            describe(entry);
        }
        // AUX and PRN: devices with nothing attached.
        for (int number = 3; number < 5; ++number) {
            entries[number].used = true;
            entries[number].standard = true;
            entries[number].null = true;
            entries[number].character = true;
        }
    }

    ValueAnswer<FileHandle> add_entry(const Entry& entry) {
        ValueAnswer<FileHandle> added = HandleTable::add_entry(entry);
        if (!added.ok()) CloseHandle(entry.handle);
        return added;
    }

    template <class Value>
    ValueAnswer<Value> fail_win32(DWORD win32_error) {
        DosAnswer mapped = dos_answer_of(win32_error);
        if (mapped.critical != Critical::none) return fail_critical<Value>(mapped.critical);
        return fail<Value>(mapped.disk_full ? dos_error::access_denied : mapped.dos);
    }

    // Open until the process ends, whatever the end: the system closes it then.
    HANDLE directory_hold_ = nullptr;
};

WindowsFiles windows_files;

}  // namespace

HostPath host_path_of(std::string_view dos_path) {
    DosDevice device = device_of(dos_path);
    if (device != DosDevice::none) return {0, device, {}};
    return {0, DosDevice::none, windows::utf8_of_wide(windows::wide_of_cp437(dos_path))};
}

template <>
Files& host_implementation<Files>() {
    return windows_files;
}

}  // namespace tw::platform
