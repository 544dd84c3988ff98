// File channels: opening with the runtime's checks, buffered DOS reads and writes,
// text lines by the CR / LF rules, and the numbered error of every refusal.

#include "services/files/files.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "services/files/channel.hpp"
#include "services/files/facts.hpp"
#include "platform/dos/names.hpp"
#include "services/run/run.hpp"
#include "services/text/byte_scan.hpp"

namespace tw::files {

namespace {

using platform::Access;
using platform::NamedDevice;
using platform::NamedDeviceName;
using platform::NameRefusal;
using platform::NameResult;
using platform::named_device;
using platform::normalise_name;
using platform::Critical;
using platform::FileHandle;
namespace dos_error = platform::dos_error;

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;
constexpr int end_of_data = -1;

std::array<std::unique_ptr<FileChannel>, 256> channels;

// The table as its survey found it, for the transpose pass to be held against: its
// state (none on a device or a pipe) and the lines the survey read.
struct SurveyedTable {
    std::optional<platform::FileState> state;
    std::uint32_t lines = 0;
};
std::optional<SurveyedTable> surveyed_table;

// The service's steps at the end of the run, attached by the first open.
void note_string_space_hint();
void close_all_at_end();

class Unobserved final : public Observer {};
Unobserved unobserved;
Observer* observer = &unobserved;

bool writes(ChannelMode mode) { return mode == ChannelMode::output || mode == ChannelMode::append; }
bool is_record_mode(ChannelMode mode) { return mode == ChannelMode::random_access || mode == ChannelMode::binary; }

// Releases an intermediate argument when the service leaves, also by raising.
class Releasing {
public:
    explicit Releasing(TextArg& text) : text_(text) {}
    ~Releasing() { text_.release(); }
    Releasing(const Releasing&) = delete;
    Releasing& operator=(const Releasing&) = delete;

private:
    TextArg& text_;
};

// A refusal judged by the extended error: a sharing or lock violation is 70,
// anything else 75; DOS 2 has no extended error, so there it is always 75.
int refusal_error() {
    if (platform::process().version() < platform::DosVersion{3, 0}) return error::path_file_access_error;
    std::uint16_t code = platform::files().extended_error().code;
    if (code == dos_error::sharing_violation || code == dos_error::lock_violation) return error::permission_denied;
    return error::path_file_access_error;
}

// Not a numbered error: the break, for a call that the break took while it waited
// on the host (Critical::interrupted). It goes as a failure's number to where the
// failure is raised, so that the channel whose call it took is released first, and
// ends the run there as the break does.
constexpr int break_taken = 0x100;

// A failure of the mappings below: its numbered error, or the break.
[[noreturn]] void raise_failure(int failure) {
    if (failure == break_taken) run::take_break();
    run::raise_error(failure);
}

// The critical-error handler's numbered errors, and the break.
int critical_error(Critical kind, bool character_device) {
    switch (kind) {
        case Critical::write_protected:
        case Critical::sharing_violation:
            return error::permission_denied;
        case Critical::unknown_unit:
            return error::device_unavailable;
        case Critical::out_of_paper:
            return error::out_of_paper;
        case Critical::write_fault:
            return error::device_fault;
        case Critical::not_ready:
            return character_device ? error::device_timeout : error::disk_not_ready;
        case Critical::unknown_medium:
            return character_device ? error::device_io_error : error::disk_media_error;
        case Critical::interrupted:
            return break_taken;
        case Critical::none:
        case Critical::other:
            break;
    }
    return error::device_io_error;
}

// The numbered error of a call that the host refused on a channel's handle.
int refused_call_error(const platform::Answer& answer, bool character_device) {
    if (answer.critical != Critical::none) return critical_error(answer.critical, character_device);
    // A file system that writes at the close or the seek (NFS) finds a full disk there.
    if (answer.error == dos_error::disk_full && !character_device) return error::disk_full;
    return character_device ? error::device_io_error : refusal_error();
}

void give_back(FileChannel& channel) {
    string_pool.give_back_channel_room(channel.room);
    channels[channel.number].reset();
}

// Closes the handle and frees the number; the answer of the close is the caller's.
platform::Answer release(FileChannel& channel) {
    platform::Answer answer = platform::files().close(channel.handle);
    give_back(channel);
    return answer;
}

FileChannel* open_channel_at(int number) {
    if (number < 1 || number > 255) return nullptr;
    return channels[number].get();
}

FileChannel& checked_channel(int number) {
    FileChannel* channel = open_channel_at(number);
    if (!channel) run::raise_error(error::bad_file_name_or_number);
    return *channel;
}

// ---- Reading --------------------------------------------------------------------

// One DOS read of up to the buffer's capacity.
void fill_buffer(FileChannel& channel) {
    ChannelBuffer& buffer = channel.buffer;
    platform::ValueAnswer<std::uint16_t> answer = platform::files().read(channel.handle, buffer.bytes);
    if (answer.critical != Critical::none) raise_failure(critical_error(answer.critical, channel.is_character_device));
    if (!answer.ok()) run::raise_error(channel.is_character_device ? error::device_io_error : refusal_error());
    buffer.fill = answer.value;
    buffer.position = 0;
}

// The next byte, or the end of the data: the physical end, or 1Ah on a disk file,
// which stays the next byte.
int next_byte(FileChannel& channel) {
    if (channel.at_end) return end_of_data;
    ChannelBuffer& buffer = channel.buffer;
    if (buffer.position == buffer.fill) {
        fill_buffer(channel);
        if (buffer.fill == 0) {
            channel.at_end = true;
            return end_of_data;
        }
    }
    std::uint8_t byte = buffer.bytes[buffer.position++];
    if (byte == ctrl_z && !channel.is_character_device) {
        --buffer.position;
        channel.at_end = true;
        return end_of_data;
    }
    return byte;
}

// The byte just taken is there still, also after a fresh filling.
void put_back(FileChannel& channel) { --channel.buffer.position; }

// Gathers a line in one place while the string pool is charged exactly as if it
// were built piece by piece: every 255 bytes become an intermediate text that is
// joined to the part gathered so far, the two and the longer result held at once.
class LineGatherer {
public:
    LineGatherer() = default;
    ~LineGatherer() {
        if (joined_ > 0) release(joined_);
        if (block_) TextBlocks::give_back(block_);
    }
    LineGatherer(const LineGatherer&) = delete;
    LineGatherer& operator=(const LineGatherer&) = delete;

    void push(std::uint8_t byte) {
        reserve(size_ + 1);
        block_[size_++] = byte;
        if (size_ - joined_ == line_piece_bytes) join_piece(line_piece_bytes);
    }
    void append(const std::uint8_t* run, std::size_t count) {
        reserve(size_ + count);
        std::memcpy(block_ + size_, run, count);
        size_ += count;
        while (size_ - joined_ >= line_piece_bytes) join_piece(line_piece_bytes);
    }

    Temp finish() {
        if (size_ > joined_) join_piece(static_cast<std::uint16_t>(size_ - joined_));
        if (joined_ == 0) return {};
        // The joined text's room becomes the result's: handed back and taken again,
        // which cannot fail. A line that fills its block keeps it, uncopied.
        release(joined_);
        joined_ = 0;
        auto length = static_cast<std::uint16_t>(size_);
        if (length > TextBytes::inline_capacity && TextBlocks::class_of(length) == size_class_)
            return Temp::adopt_block(std::exchange(block_, nullptr), length);
        return Temp::copy_of({block_, size_});
    }

private:
    // Blocks double, so that the last one is the class of the line's length
    // whenever the line outgrew the first.
    void reserve(std::size_t needed) {
        if (block_ && needed <= (std::size_t{1} << size_class_)) return;
        int size_class = block_ ? size_class_ : first_class;
        while ((std::size_t{1} << size_class) < needed) ++size_class;
        std::uint8_t* larger = TextBlocks::take_class(size_class);
        if (block_) {
            std::memcpy(larger, block_, size_);
            TextBlocks::give_back(block_);
        }
        block_ = larger;
        size_class_ = size_class;
    }

    // The piece, then the longer text while both it and the part so far are held.
    void join_piece(std::uint16_t piece) {
        string_pool.take_intermediate(piece);
        std::uint32_t total = joined_ + piece;
        try {
            if (total > max_text_length) run::raise_error(error::illegal_function_call);
            string_pool.take_intermediate(total);
        } catch (...) {
            release(piece);
            throw;
        }
        release(piece);
        if (joined_ > 0) release(joined_);
        joined_ = total;
    }

    static void release(std::uint32_t length) noexcept {
        string_pool.give_back(length);
        string_pool.drop_pending();
    }

    static constexpr int first_class = 9;  // 512 bytes
    std::uint8_t* block_ = nullptr;
    int size_class_ = 0;
    std::size_t size_ = 0;
    std::uint32_t joined_ = 0;
};

// Only a disk file has 1Ah as the end of its data and a buffer worth scanning.
bool scans_lines(const FileChannel& channel) {
    return channel.kind == ChannelKind::disk && !channel.is_character_device;
}

// Whether the next line can be sought in the bytes already buffered.
bool can_seek_line(const FileChannel& channel) {
    return !channel.at_end && channel.buffer.position < channel.buffer.fill && scans_lines(channel);
}

// The next line's stop, sought in the buffer and at most a piece ahead.
std::size_t seek_line_stop(const ChannelBuffer& buffer) {
    std::size_t left = buffer.fill - buffer.position;
    return byte_scan::find_line_stop(buffer.bytes.data() + buffer.position, std::min<std::size_t>(left, line_piece_bytes));
}

// The common line: shorter than a piece, its CR LF in the buffer behind it. It is
// one piece joined to the empty text, so the pool must hold it twice for a moment;
// when it cannot, the general way raises the error.
bool is_whole_line(const ChannelBuffer& buffer, std::size_t length) {
    const std::uint8_t* run = buffer.bytes.data() + buffer.position;
    return length + 1 < buffer.fill - buffer.position && length < line_piece_bytes && run[length] == cr &&
           run[length + 1] == lf &&
           2 * StringPool::cost(static_cast<std::uint32_t>(length)) <= string_pool.free_room() &&
           string_pool.pending() + 2 <= StringPool::max_pending;
}

Temp gather_line(FileChannel& channel) {
    ChannelBuffer& buffer = channel.buffer;
    bool scan = scans_lines(channel);
    LineGatherer line;
    bool after_line_feed = false;
    for (;;) {
        if (scan && !channel.at_end) {
            const std::uint8_t* run = buffer.bytes.data() + buffer.position;
            std::size_t length = byte_scan::find_line_stop(run, buffer.fill - buffer.position);
            if (length) {
                line.append(run, length);
                buffer.position += length;
                after_line_feed = false;
            }
        }
        int byte = next_byte(channel);
        if (byte == end_of_data) break;
        if (byte == cr) {
            // A CR after an LF, or after a run of LFs, belongs to the text.
            if (after_line_feed) {
                line.push(cr);
                after_line_feed = false;
                continue;
            }
            if (channel.reading.line_feed) channel.reading.cr_line_end = true;
            // On a disk channel an LF right after the CR belongs to the line end.
            if (channel.kind == ChannelKind::disk) {
                int following = next_byte(channel);
                if (following != end_of_data && following != lf) put_back(channel);
            }
            break;
        }
        if (byte == lf) {
            line.push(lf);
            after_line_feed = true;
            channel.reading.line_feed = true;
            continue;
        }
        after_line_feed = false;
        if (byte != 0x00) line.push(static_cast<std::uint8_t>(byte));
    }
    return line.finish();
}

// ---- Writing --------------------------------------------------------------------

struct WriteOutcome {
    int error = 0;
    bool release = false;  // a short write: the channel goes at once
};

// The write-out: the pending cut first, then the bytes in one write: the buffer's,
// or a buffer's worth taken straight from a text.
WriteOutcome write_out(FileChannel& channel, std::span<const std::uint8_t> bytes) {
    auto refused = [&](const platform::Answer& answer) -> WriteOutcome {
        return {refused_call_error(answer, channel.is_character_device)};
    };
    if (channel.truncate_pending) {
        channel.truncate_pending = false;
        platform::ValueAnswer<std::uint16_t> cut = platform::files().write(channel.handle, {});
        if (!cut.ok()) return refused(cut);
    }
    if (bytes.empty()) return {};
    platform::ValueAnswer<std::uint16_t> answer = platform::files().write(channel.handle, bytes);
    if (!answer.ok()) return refused(answer);
    if (answer.value < bytes.size())
        return {channel.is_character_device ? error::device_io_error : error::disk_full, true};
    return {};
}

WriteOutcome write_out(FileChannel& channel) {
    ChannelBuffer& buffer = channel.buffer;
    WriteOutcome outcome = write_out(channel, std::span<const std::uint8_t>(buffer.bytes.data(), buffer.fill));
    if (!outcome.error) buffer.fill = 0;
    return outcome;
}

// A channel whose write came up short goes at once; the full disk is its report,
// whatever the close answers.
void release_after_short_write(FileChannel& channel) { (void)release(channel); }

void write_out_or_raise(FileChannel& channel) {
    WriteOutcome outcome = write_out(channel);
    if (outcome.release) release_after_short_write(channel);
    if (outcome.error) raise_failure(outcome.error);
}

void put_bytes(FileChannel& channel, std::span<const std::uint8_t> bytes) {
    ChannelBuffer& buffer = channel.buffer;
    std::size_t capacity = buffer.bytes.size();
    while (!bytes.empty()) {
        if (buffer.fill == capacity) write_out_or_raise(channel);
        if (buffer.fill == 0 && bytes.size() > capacity) {
            // A full buffer with a byte behind it is written out at once: the same
            // write, made from the text. A write that fails leaves the bytes in
            // the buffer, as if they had been put there first.
            std::span<const std::uint8_t> piece = bytes.first(capacity);
            WriteOutcome outcome = write_out(channel, piece);
            if (outcome.error && !outcome.release) {
                std::memcpy(buffer.bytes.data(), piece.data(), capacity);
                buffer.fill = capacity;
            }
            if (outcome.release) release_after_short_write(channel);
            if (outcome.error) raise_failure(outcome.error);
            bytes = bytes.subspan(capacity);
            continue;
        }
        std::size_t count = std::min(capacity - buffer.fill, bytes.size());
        std::memcpy(buffer.bytes.data() + buffer.fill, bytes.data(), count);
        buffer.fill += count;
        bytes = bytes.subspan(count);
    }
}

// A character device never gets 1Ah.
void put_device_bytes(FileChannel& channel, std::span<const std::uint8_t> bytes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != ctrl_z) continue;
        put_bytes(channel, bytes.subspan(start, i - start));
        start = i + 1;
    }
}

// Closes one channel: output written out, the position at the end, the handle
// closed. The channel goes also when a step fails; the first failure is raised.
void close_one(FileChannel& channel) {
    if (channel.counted && channel.at_end) observer->table_read(channel.name, channel.reading);
    if (channel.surveyed && surveyed_table) surveyed_table->lines = channel.reading.lines;
    int failure = 0;
    if (writes(channel.mode) && channel.kind == ChannelKind::disk && !channel.is_character_device) {
        WriteOutcome outcome = write_out(channel);
        failure = outcome.error;
        if (!failure) {
            platform::Answer at_end = platform::files().seek(channel.handle, platform::Origin::end, 0);
            if (!at_end.ok()) failure = refused_call_error(at_end, false);
        }
    }
    bool character_device = channel.is_character_device;
    platform::Answer closed = release(channel);
    if (!failure && !closed.ok()) failure = refused_call_error(closed, character_device);
    if (failure) raise_failure(failure);
}

// ---- Opening --------------------------------------------------------------------

// A channel's room in the pool, held from before its file is opened; an open that
// fails on the way gives it back.
class ChannelRoom {
public:
    explicit ChannelRoom(std::uint32_t bytes) : bytes_(bytes) { string_pool.take_channel_room(bytes); }
    ChannelRoom(ChannelRoom&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
    ChannelRoom& operator=(ChannelRoom&&) = delete;
    ~ChannelRoom() {
        if (bytes_) string_pool.give_back_channel_room(bytes_);
    }
    void keep() { bytes_ = 0; }

private:
    std::uint32_t bytes_;
};

// The handle of a channel being opened. An open that fails afterwards closes it
// again: its own report is the one that counts, whatever the close answers.
class PendingHandle {
public:
    explicit PendingHandle(FileHandle handle) : handle_(handle) {}
    PendingHandle(const PendingHandle&) = delete;
    PendingHandle& operator=(const PendingHandle&) = delete;
    ~PendingHandle() {
        if (!kept_) (void)platform::files().close(handle_);
    }
    FileHandle get() const { return handle_; }
    void keep() { kept_ = true; }

private:
    FileHandle handle_;
    bool kept_ = false;
};

struct ModeChoice {
    ChannelMode mode;
    Access access;
};

ModeChoice mode_of(TextArg mode) {
    if (mode.length() == 0) run::raise_error(error::bad_file_mode);
    switch (mode.data()[0]) {
        case 'I': case 'i': return {ChannelMode::input, Access::read};
        case 'O': case 'o': return {ChannelMode::output, Access::write};
        case 'R': case 'r': return {ChannelMode::random_access, Access::read_write};
        case 'A': case 'a': return {ChannelMode::append, Access::write};
        case 'B': case 'b': return {ChannelMode::binary, Access::read_write};
        default: run::raise_error(error::bad_file_mode);
    }
}

std::optional<std::string> directory_of(char drive) {
    if (drive < 'A' || drive > 'Z') return std::nullopt;
    platform::ValueAnswer<std::string> answer =
        platform::files().current_directory(static_cast<std::uint8_t>(drive - 'A' + 1));
    if (!answer.ok()) return std::nullopt;
    return answer.value;
}

char current_drive_letter() { return static_cast<char>('A' + platform::files().current_drive()); }

std::string_view text_of(TextArg text) { return {reinterpret_cast<const char*>(text.data()), text.length()}; }

std::string normalised_or_raise(TextArg name) {
    char host_root = static_cast<char>('A' + platform::files().host_root_drive());
    NameResult result = normalise_name(name.bytes(), current_drive_letter(), directory_of, host_root);
    if (result.error == platform::NameError::rule_broken) {
        const NameRefusal& refusal = result.refusal;
        observer->name_refused(text_of(name),
                               {refusal.rule, refusal.character, refusal.component, refusal.in_directory});
    }
    switch (result.error) {
        case platform::NameError::none: return std::move(result.path);
        case platform::NameError::empty: run::raise_error(error::bad_file_name_or_number);
        case platform::NameError::rule_broken: run::raise_error(error::bad_file_name);
        case platform::NameError::drive_refused: run::raise_error(error::device_unavailable);
    }
    run::raise_error(error::bad_file_name);
}

// A name as DOS reads it, read once: one of the runtime's devices, or a disk file's
// full path. Error 52 for an empty name, the name rules' errors for the rest.
struct HostFile {
    std::string path;
    std::optional<NamedDeviceName> device;
    bool is_named_device() const { return device.has_value(); }
};

HostFile resolve(TextArg name) {
    if (name.length() == 0) run::raise_error(error::bad_file_name_or_number);
    if (std::optional<NamedDeviceName> device = named_device(name.bytes())) return {{}, device};
    return {normalised_or_raise(name), std::nullopt};
}

// The error of an open that fails for a reason its caller does not name: "file not
// found" for input, "too many files" for output, an access error for random access.
int other_failure(ChannelMode mode) {
    if (mode == ChannelMode::input) return error::file_not_found;
    if (writes(mode)) return error::too_many_files;
    return error::path_file_access_error;
}

[[noreturn]] void raise_critical(const platform::Answer& answer) {
    raise_failure(critical_error(answer.critical, false));
}

// The open of the mode's access; output is about to cut the file and write it anew.
platform::ValueAnswer<FileHandle> open_at_host(const std::string& path, ModeChoice choice) {
    if (choice.mode == ChannelMode::output) return platform::files().open_to_rewrite(path);
    return platform::files().open(path, choice.access);
}

// An open refused for missing rights: random access tries write access, then read.
FileHandle open_after_denial(const std::string& path, ModeChoice choice) {
    if (is_record_mode(choice.mode)) {
        for (Access retry : {Access::write, Access::read}) {
            platform::ValueAnswer<FileHandle> again = platform::files().open(path, retry);
            if (again.ok()) return again.value;
            if (again.critical != Critical::none) raise_critical(again);
            if (again.error == dos_error::path_not_found) run::raise_error(error::path_not_found);
            if (again.error != dos_error::access_denied) run::raise_error(other_failure(choice.mode));
        }
    }
    run::raise_error(refusal_error());
}

// Random access is how a program asks whether a file is there: one that was not is
// created, empty, by the very open that asks. The run removes it again at its end,
// as long as it is still that empty file.
struct MadeByAsking {
    std::string path;
    std::string name;
    std::optional<platform::FileIdentity> identity;
};
std::vector<MadeByAsking> made_by_asking;

// A missing file for output or random access: created, closed, opened again. The
// creation is exclusive: a file that is there after all (an entry the open could
// not find, or one made meanwhile) is opened as it is, never emptied.
FileHandle create_and_reopen(const std::string& path, std::string_view name, ModeChoice choice) {
    platform::ValueAnswer<FileHandle> created = platform::files().create_new(path);
    if (created.ok()) {
        if (choice.mode == ChannelMode::random_access)
            made_by_asking.push_back({path, std::string(name), platform::files().identify(created.value)});
        platform::Answer closed = platform::files().close(created.value);
        if (!closed.ok()) raise_failure(refused_call_error(closed, false));
    } else if (created.error != dos_error::file_exists || created.critical != Critical::none) {
        if (created.critical != Critical::none) raise_critical(created);
        if (created.error == dos_error::file_not_found) run::raise_error(error::file_not_found);
        if (created.error == dos_error::access_denied) {
            bool no_room = platform::process().version() < platform::DosVersion{3, 0} ||
                           platform::files().extended_error().code == dos_error::cannot_make_entry;
            run::raise_error(no_room ? error::too_many_files : error::path_file_access_error);
        }
        run::raise_error(other_failure(choice.mode));
    }
    platform::ValueAnswer<FileHandle> reopened = open_at_host(path, choice);
    if (reopened.ok()) return reopened.value;
    if (reopened.critical != Critical::none) raise_critical(reopened);
    if (reopened.error == dos_error::file_not_found) run::raise_error(error::file_not_found);
    if (reopened.error == dos_error::access_denied) return open_after_denial(path, choice);
    run::raise_error(other_failure(choice.mode));
}

FileHandle open_at_dos(const std::string& path, std::string_view name, ModeChoice choice) {
    platform::ValueAnswer<FileHandle> answer = open_at_host(path, choice);
    if (answer.ok()) return answer.value;
    if (answer.critical != Critical::none) raise_critical(answer);
    switch (answer.error) {
        case dos_error::path_not_found:
            observer->path_not_found(name);
            run::raise_error(error::path_not_found);
        case dos_error::file_not_found:
            if (choice.mode == ChannelMode::input) run::raise_error(error::file_not_found);
            return create_and_reopen(path, name, choice);
        case dos_error::access_denied:
            return open_after_denial(path, choice);
        case dos_error::name_not_representable:
            observer->name_refused(name, {platform::NameRule::host_charset, 0, name, false});
            run::raise_error(error::bad_file_name);
        default:
            run::raise_error(other_failure(choice.mode));
    }
}

// The DOS device behind a named device, and the mode it is opened in; nothing
// when the device does not take the mode.
struct DeviceOpen {
    ChannelKind kind;
    const char* dos_name;
    ModeChoice choice;
};

DeviceOpen device_open(NamedDevice device, ModeChoice choice) {
    auto only = [&](std::initializer_list<ChannelMode> accepted) {
        for (ChannelMode mode : accepted)
            if (choice.mode == mode) return;
        run::raise_error(error::bad_file_mode);
    };
    constexpr ModeChoice as_output{ChannelMode::output, Access::write};
    switch (device) {
        case NamedDevice::keyboard:
            only({ChannelMode::input});
            return {ChannelKind::keyboard, "CON", choice};
        case NamedDevice::screen:
            only({ChannelMode::output, ChannelMode::random_access});
            return {ChannelKind::screen, "CON", as_output};
        case NamedDevice::console:
            only({ChannelMode::output});
            return {ChannelKind::console, "CON", choice};
        case NamedDevice::com1:
            return {ChannelKind::com1, "COM1", choice};
        case NamedDevice::com2:
            return {ChannelKind::com2, "COM2", choice};
        case NamedDevice::lpt1:
        case NamedDevice::lpt2:
        case NamedDevice::lpt3: {
            only({ChannelMode::output, ChannelMode::random_access});
            int which = static_cast<int>(device) - static_cast<int>(NamedDevice::lpt1);
            static constexpr const char* printers[] = {"LPT1", "LPT2", "LPT3"};
            return {static_cast<ChannelKind>(static_cast<int>(ChannelKind::lpt1) + which), printers[which], as_output};
        }
        case NamedDevice::pipe:
            break;
    }
    run::raise_error(error::device_unavailable);
}

void require_free_number(std::int16_t number) {
    if (number < 1 || number > 255) run::raise_error(error::bad_file_name_or_number);
    if (channels[number]) run::raise_error(error::file_already_open);
}

// The buffer's size: the mode's default, or the record length asked for.
std::uint16_t buffer_size_of(ChannelMode mode, std::int16_t record_length) {
    if (record_length == -1) return is_record_mode(mode) ? record_buffer_bytes : sequential_buffer_bytes;
    if (record_length <= 0) run::raise_error(error::illegal_function_call);
    return static_cast<std::uint16_t>(record_length);
}

// An output channel must not share its file with another channel, under the same
// name or, on a host with links and case-blind names, another. The same name is
// error 55 at once. Another name is compared by the host file it reaches, which is
// known once it is open: by the handle then, or, when the open fails or there is
// no room for the channel, by the name, so that this check still comes first.
void refuse_same_path(const std::string& path) {
    for (const auto& other : channels)
        if (other && other->kind == ChannelKind::disk && other->path == path)
            run::raise_error(error::file_already_open);
}

// Whether a channel on a disk file knows the host file it reaches.
bool any_host_file_known() {
    for (const auto& other : channels)
        if (other && other->kind == ChannelKind::disk && other->identity) return true;
    return false;
}

// Error 55 when a channel on a disk file reaches `host_file`.
void refuse_shared(const std::optional<platform::FileIdentity>& host_file) {
    if (!host_file) return;
    for (const auto& other : channels)
        if (other && other->kind == ChannelKind::disk && other->identity == host_file)
            run::raise_error(error::file_already_open);
}

// A channel that would share its file is error 55 also when there is no room for
// it or its open fails.
template <class Step>
auto sharing_first(bool check_sharing, const std::string& path, Step step) {
    try {
        return step();
    } catch (...) {
        if (check_sharing) {
            platform::ValueAnswer<platform::FileIdentity> host_file = platform::files().identify(path);
            if (host_file.ok()) refuse_shared(host_file.value);
        }
        throw;
    }
}

// The channel's record with the room it takes in the pool: the record, its buffer
// and, on a disk file, its path.
std::unique_ptr<FileChannel> new_channel(TextArg name, std::int16_t number, ChannelMode mode, ChannelKind kind,
                                         std::uint16_t buffer_size, const std::string& path) {
    auto channel = std::make_unique<FileChannel>();
    channel->name = text_of(name);
    channel->number = static_cast<std::uint8_t>(number);
    channel->mode = mode;
    channel->kind = kind;
    channel->room = channel_record_bytes + ((buffer_size + 1u) & ~1u) +
                    (kind == ChannelKind::disk ? ((path.size() + 1u) & ~1u) : 0u);
    return channel;
}

// Whether the handle is a character device; one is switched to raw mode, so that
// DOS passes its bytes as they are.
bool made_raw_if_character_device(FileHandle handle) {
    platform::ValueAnswer<std::uint16_t> info = platform::files().device_information(handle);
    if (!info.ok() || !(info.value & platform::device_info::character_device)) return false;
    std::uint16_t raw = (info.value | platform::device_info::raw_mode) & 0x00FF;
    if (!platform::files().set_device_information(handle, raw).ok()) run::raise_error(error::device_io_error);
    return true;
}

// The channel as its open handle makes it: a character device, a byte at a time
// unless it takes records; an output file cut at its first write; an appended one
// at its end.
void set_up_on_handle(FileChannel& channel, std::uint16_t buffer_size, std::string path) {
    channel.is_character_device = made_raw_if_character_device(channel.handle);
    if (channel.is_character_device && !is_record_mode(channel.mode)) buffer_size = 1;
    channel.buffer.bytes.resize(buffer_size);
    channel.truncate_pending =
        channel.mode == ChannelMode::output && channel.kind == ChannelKind::disk && !channel.is_character_device;
    if (channel.kind == ChannelKind::disk) {
        channel.path = std::move(path);
        channel.identity = platform::files().identify(channel.handle);
    }
    if (channel.mode == ChannelMode::append && !channel.is_character_device) {
        platform::Answer at_end = platform::files().seek(channel.handle, platform::Origin::end, 0);
        if (!at_end.ok()) raise_failure(refused_call_error(at_end, false));
    }
}

}  // namespace

const FileChannel* find_channel(int number) { return open_channel_at(number); }

void observe(Observer& watcher) { observer = &watcher; }

void open_channel(TextArg mode, std::int16_t number, TextArg name, std::int16_t record_length, const Site& site) {
    run::ServiceCall call(site);
    // Before anything that an open leaves behind: a file made by asking.
    run::attach_to_end({note_string_space_hint, close_all_at_end});
    Releasing release_mode(mode);
    Releasing release_name(name);

    ModeChoice choice = mode_of(mode);
    HostFile file = resolve(name);
    require_free_number(number);
    std::uint16_t buffer_size = buffer_size_of(choice.mode, record_length);
    ChannelKind kind = ChannelKind::disk;
    if (file.is_named_device()) {
        DeviceOpen opened = device_open(file.device->device, choice);
        kind = opened.kind;
        choice = opened.choice;
        file.path = std::string{current_drive_letter(), ':', '\\'} + opened.dos_name;
    }
    const bool output_to_disk = !file.is_named_device() && writes(choice.mode);
    if (output_to_disk) refuse_same_path(file.path);
    const bool check_sharing = output_to_disk && any_host_file_known();

    std::unique_ptr<FileChannel> channel = new_channel(name, number, choice.mode, kind, buffer_size, file.path);
    ChannelRoom room = sharing_first(check_sharing, file.path, [&] { return ChannelRoom(channel->room); });
    PendingHandle handle(
        sharing_first(check_sharing, file.path, [&] { return open_at_dos(file.path, text_of(name), choice); }));
    channel->handle = handle.get();
    if (check_sharing) refuse_shared(platform::files().identify(channel->handle));
    set_up_on_handle(*channel, buffer_size, std::move(file.path));
    room.keep();
    handle.keep();
    channels[number] = std::move(channel);
}

void close_channels(std::initializer_list<std::int16_t> numbers, const Site& site) {
    run::ServiceCall call(site);
    if (numbers.size() == 0) {
        for (auto& channel : channels)
            if (channel) close_one(*channel);
        return;
    }
    for (std::int16_t number : numbers)
        if (FileChannel* channel = open_channel_at(number)) close_one(*channel);
}

std::int16_t channel_at_end(std::int16_t number, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    if (writes(channel.mode)) run::raise_error(error::bad_file_mode);
    if (channel.at_end) return -1;
    if (is_record_mode(channel.mode)) return 0;
    // A byte in the buffer that is no 1Ah is there for the next read.
    const ChannelBuffer& buffer = channel.buffer;
    if (buffer.position < buffer.fill && (buffer.bytes[buffer.position] != ctrl_z || channel.is_character_device))
        return 0;
    if (next_byte(channel) == end_of_data) return -1;
    put_back(channel);
    return 0;
}

std::int32_t channel_length(std::int16_t number, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    switch (channel.kind) {
        case ChannelKind::keyboard:
        case ChannelKind::screen:
        case ChannelKind::lpt1:
        case ChannelKind::lpt2:
        case ChannelKind::lpt3:
            run::raise_error(error::illegal_function_call);
        case ChannelKind::console:
            run::raise_error(error::bad_file_mode);
        case ChannelKind::disk:
        case ChannelKind::com1:
        case ChannelKind::com2:
            break;
    }
    if (channel.is_character_device)
        return is_record_mode(channel.mode) ? static_cast<std::int32_t>(channel.record_counter) : 1;
    if (writes(channel.mode)) write_out_or_raise(channel);
    auto move = [&](platform::Origin origin, std::int32_t offset) {
        platform::ValueAnswer<std::uint32_t> answer = platform::files().seek(channel.handle, origin, offset);
        if (answer.critical != Critical::none) raise_failure(critical_error(answer.critical, false));
        if (!answer.ok()) run::raise_error(error::bad_record_number);
        return answer.value;
    };
    std::uint32_t position = move(platform::Origin::current, 0);
    std::uint32_t length = move(platform::Origin::end, 0);
    move(platform::Origin::start, static_cast<std::int32_t>(position));
    return static_cast<std::int32_t>(length);
}

namespace {

// The facts behind the hint of error 14: the table, known by the host file that
// its survey read, and the channel and line at which a read ran out of string space.
std::optional<platform::FileIdentity> table_file;
struct StringSpaceFailure {
    int channel = 0;
    std::uint32_t line = 0;
};
StringSpaceFailure string_space_failure;

void mark_table(FileChannel& channel) {
    if (channel.counted) return;
    channel.counted = true;
    table_file = channel.identity;
}

// What a counted line shows of the table's shape: the separator, or in a line
// without it a comma or a tab; sought only until the separator, or a line with
// none of them, is seen.
void take_shape(FileChannel& channel, std::span<const std::uint8_t> line, bool separated) {
    TableReading& facts = channel.reading;
    if (facts.separated || facts.line_without) return;
    if (separated) {
        facts.separated = true;
        return;
    }
    if (line.empty()) return;
    for (std::uint8_t byte : line) {
        if (byte == ',' || byte == '\t') {
            if (!facts.other_separator) facts.other_separator = static_cast<char>(byte);
            return;
        }
    }
    facts.line_without = true;
}

Temp next_line(FileChannel& channel) {
    if (can_seek_line(channel)) {
        ChannelBuffer& buffer = channel.buffer;
        std::size_t length = seek_line_stop(buffer);
        if (is_whole_line(buffer, length)) {
            Temp line = Temp::copy_of({buffer.bytes.data() + buffer.position, length});
            buffer.position += length + 2;
            return line;
        }
    }
    if (next_byte(channel) == end_of_data) run::raise_error(error::input_past_end);
    put_back(channel);
    return gather_line(channel);
}

}  // namespace

Temp read_line(std::int16_t number, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    if (writes(channel.mode)) run::raise_error(error::input_past_end);
    // Records are read with their own statements, not as lines.
    if (is_record_mode(channel.mode)) run::raise_error(error::bad_file_mode);
    try {
        Temp line = next_line(channel);
        ++channel.reading.lines;
        return line;
    } catch (const run::Raised& raised) {
        if (raised.code.value == error::out_of_string_space)
            string_space_failure = {channel.number, channel.reading.lines + 1};
        throw;
    }
}

std::int16_t read_line_counting(std::int16_t number, Text& line, const Text& pattern, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    mark_table(channel);
    assign(line, read_line(number, site), site);
    std::int16_t count = count_matching_bytes(line, pattern, site);
    take_shape(channel, {line.data(), line.length()}, count > 0);
    look_at_line(channel.reading, {line.data(), line.length()}, channel.reading.lines,
                 pattern.length() == 1 ? pattern.data()[0] : 0);
    channel.reading.last_line_empty = line.length() == 0;
    return count;
}

void write_text(std::int16_t number, TextArg text, bool line_end, const Site& site) {
    run::ServiceCall call(site);
    Releasing release_text(text);
    FileChannel& channel = checked_channel(number);
    if (!writes(channel.mode)) run::raise_error(error::bad_file_mode);
    static constexpr std::array<std::uint8_t, 2> line_end_bytes{cr, lf};
    if (channel.is_character_device) {
        put_device_bytes(channel, text.bytes());
        if (line_end) put_device_bytes(channel, line_end_bytes);
        write_out_or_raise(channel);
        return;
    }
    put_bytes(channel, text.bytes());
    if (line_end) put_bytes(channel, line_end_bytes);
}

namespace {

// The errors of a name that reaches no file: a missing directory, a name the host
// cannot spell, a critical error. A missing file is no error here.
void raise_for_lookup(const platform::Answer& answer) {
    if (answer.critical != Critical::none) raise_critical(answer);
    if (answer.error == dos_error::path_not_found) run::raise_error(error::path_not_found);
    if (answer.error == dos_error::name_not_representable) run::raise_error(error::bad_file_name);
}

std::optional<std::uint32_t> length_of(const HostFile& file) {
    if (file.is_named_device()) return std::nullopt;
    platform::ValueAnswer<std::optional<std::uint32_t>> answer = platform::files().length_of(file.path);
    if (!answer.ok()) {
        raise_for_lookup(answer);
        return std::nullopt;
    }
    return answer.value;
}

// A service call on two names, resolved in their order; both are released at its end.
template <class Step>
void on_two_names(TextArg name, TextArg other, const Site& site, Step step) {
    run::ServiceCall call(site);
    Releasing release_name(name);
    Releasing release_other(other);
    HostFile first = resolve(name);
    HostFile second = resolve(other);
    step(first, second);
}

}  // namespace

void refuse_same_file(TextArg name, TextArg other, const Site& site) {
    on_two_names(name, other, site, [](const HostFile& first, const HostFile& second) {
        if (first.is_named_device() || second.is_named_device()) return;
        platform::ValueAnswer<platform::FileIdentity> a = platform::files().identify(first.path);
        if (!a.ok()) raise_for_lookup(a);
        platform::ValueAnswer<platform::FileIdentity> b = platform::files().identify(second.path);
        if (!b.ok()) raise_for_lookup(b);
        if (a.ok() && b.ok() && a.value == b.value) run::raise_error(error::file_already_open);
    });
}

void require_same_length(TextArg name, TextArg other, const Site& site) {
    on_two_names(name, other, site, [](const HostFile& first, const HostFile& second) {
        std::optional<std::uint32_t> a = length_of(first);
        std::optional<std::uint32_t> b = length_of(second);
        if (!a || !b || *a != *b) run::raise_error(error::path_file_access_error);
    });
}

void commit_file(TextArg name, const Site& site) {
    run::ServiceCall call(site);
    Releasing release_name(name);
    HostFile file = resolve(name);
    if (file.is_named_device()) return;
    platform::Answer answer = platform::files().commit(file.path);
    if (answer.ok()) return;
    raise_for_lookup(answer);
    if (answer.error == dos_error::file_not_found) run::raise_error(error::file_not_found);
    if (answer.error == dos_error::disk_full) run::raise_error(error::disk_full);
    run::raise_error(refusal_error());
}

namespace {

std::optional<platform::FileState> state_of(const FileChannel& channel) {
    platform::ValueAnswer<std::optional<platform::FileState>> answer = platform::files().state(channel.handle);
    if (!answer.ok()) raise_failure(refused_call_error(answer, channel.is_character_device));
    return answer.value;
}

}  // namespace

void remember_table(std::int16_t number, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    surveyed_table = SurveyedTable{state_of(channel)};
    channel.surveyed = true;
}

void require_table_unchanged(std::int16_t number, const Site& site) {
    run::ServiceCall call(site);
    FileChannel& channel = checked_channel(number);
    std::optional<SurveyedTable> surveyed = std::exchange(surveyed_table, std::nullopt);
    if (!surveyed || !surveyed->state) return;
    // A write within one step of the file system's clock that keeps the length
    // leaves the state as it was; one that changes the lines is still seen.
    if (state_of(channel) == surveyed->state && channel.reading.lines == surveyed->lines) return;
    // Another program wrote the table during the run: a conflict over a file
    // with another program, which DOS answers as a sharing or lock violation.
    observer->table_changed(channel.name);
    run::raise_error(error::permission_denied);
}

namespace {

// The hint of a run that ran out of string space (error 14), judged by the channels
// still open: a line of the table too long to be held, or a result line that
// outgrew the space while a line of the table was merged.
void note_string_space_hint() {
    const FileChannel* table = nullptr;
    bool other_input = false;
    for (const auto& channel : channels) {
        if (!channel || channel->kind != ChannelKind::disk || writes(channel->mode)) continue;
        if (table_file && channel->identity == table_file) table = channel.get();
        else other_input = true;
    }
    StringSpaceFailure failure = std::exchange(string_space_failure, {});
    if (!table) return;
    if (failure.channel == table->number) observer->table_line_too_long(table->name, failure.line, table->reading);
    else if (other_input) observer->result_outgrew(table->name, table->reading.lines);
}

// Each file that asking for a missing table made goes, once closed, unless its
// name has since come to another file or it holds bytes now. One that cannot be
// removed is left, with a hint; the run's output is DOS's either way.
void remove_made_by_asking() {
    for (const MadeByAsking& made : std::exchange(made_by_asking, {})) {
        platform::ValueAnswer<platform::FileIdentity> now = platform::files().identify(made.path);
        platform::ValueAnswer<std::optional<std::uint32_t>> length = platform::files().length_of(made.path);
        bool unchanged = made.identity && now.ok() && now.value == *made.identity && length.ok() &&
                         length.value == std::optional<std::uint32_t>(0);
        bool removed = unchanged && platform::files().delete_file(made.path).ok();
        observer->table_missing(made.name, unchanged && !removed ? std::string_view(made.path) : std::string_view());
    }
}

// Every channel still open is closed with its output written. A failing close
// releases its channel and raises, so the sequence's retry never repeats it.
void close_all_at_end() {
    for (auto& channel : channels)
        if (channel) close_one(*channel);
    remove_made_by_asking();
}

}  // namespace

}  // namespace tw::files
