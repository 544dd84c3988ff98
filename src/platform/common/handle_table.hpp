#pragma once
// The DOS side of a host's file services, the same on every host: the handle
// table with its five standard handles, the answers with the detail that 59h
// reports of the last failure, and the device information word (4400h, 4401h).
// A host keeps only what the host does: the descriptor in its entries, how it
// fills the standard handles, and how its own errors map to DOS's.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/files.hpp"

namespace tw::platform {

// What 59h reports beside the code: the error's class, the action DOS suggests
// and where it happened.
namespace error_class {
inline constexpr std::uint8_t out_of_resource = 1;
inline constexpr std::uint8_t locked = 10;
inline constexpr std::uint8_t media = 11;
}  // namespace error_class
namespace suggested_action {
inline constexpr std::uint8_t delay_and_retry = 2;
inline constexpr std::uint8_t abort_after_cleanup = 4;
}  // namespace suggested_action
namespace error_locus {
inline constexpr std::uint8_t unknown = 1;
inline constexpr std::uint8_t block_device = 2;
}  // namespace error_locus

// The detail of a plain failure of a disk call.
constexpr ExtendedError disk_error(std::uint16_t code) {
    return {code, error_class::out_of_resource, suggested_action::abort_after_cleanup, error_locus::block_device};
}
// A directory held by another run: a lock violation, to be tried again later.
inline constexpr ExtendedError lock_violation_error{dos_error::lock_violation, error_class::locked,
                                                    suggested_action::delay_and_retry, error_locus::block_device};
// What the critical-error handler was told, as 59h gives it afterwards.
constexpr ExtendedError critical_error_detail(Critical critical) {
    return {critical == Critical::write_protected ? dos_error::write_protected : dos_error::general_failure,
            error_class::media, suggested_action::abort_after_cleanup, error_locus::block_device};
}

// Handles 0 to 4 are the standard ones; a host's entries are `Entry`, which has
//   bool used;
//   std::uint16_t raw_bits;                 // 20h as 4401h set it
//   std::uint16_t device_word() const;      // 4400h's word without the raw bit
// and `Host` fills the standard handles, at the first use of the table, by
//   void make_standard_entries(std::vector<Entry>&);
template <class Host, class Entry>
class HandleTable {
public:
    ValueAnswer<std::uint16_t> device_information(FileHandle handle) {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<std::uint16_t>(dos_error::invalid_handle);
        std::uint16_t info = entry->device_word();
        if (info & device_info::character_device) info |= entry->raw_bits;
        return done(info);
    }

    // Only the raw bit of a character device can be set.
    Answer set_device_information(FileHandle handle, std::uint16_t information) {
        Entry* entry = entry_of(handle);
        if (!entry) return fail<int>(dos_error::invalid_handle);
        if (!(entry->device_word() & device_info::character_device) || (information & 0xFF00))
            return fail<int>(dos_error::invalid_function);
        entry->raw_bits = information & device_info::raw_mode;
        return {};
    }

    ExtendedError last_error() const { return last_error_; }

    // Handles in use beside the five standard ones.
    std::size_t handles_in_use() const {
        std::size_t count = 0;
        for (std::size_t handle = 5; handle < entries_.size(); ++handle) count += entries_[handle].used ? 1 : 0;
        return count;
    }

protected:
    // The table is made at its first use, not before the program starts: a host
    // without memory for it then gets the program's report.
    std::vector<Entry>& entries() {
        if (entries_.empty()) static_cast<Host*>(this)->make_standard_entries(entries_);
        return entries_;
    }

    Entry* entry_of(FileHandle handle) {
        std::vector<Entry>& all = entries();
        if (handle >= all.size() || !all[handle].used) return nullptr;
        return &all[handle];
    }

    // The lowest free handle above the standard ones; too many open files when
    // none is left, and the entry is the caller's to release.
    ValueAnswer<FileHandle> add_entry(Entry entry) {
        std::vector<Entry>& all = entries();
        for (std::size_t handle = 5; handle < all.size(); ++handle) {
            if (!all[handle].used) {
                all[handle] = std::move(entry);
                return done(static_cast<FileHandle>(handle));
            }
        }
        if (all.size() > 0xFFFF) return fail<FileHandle>(dos_error::too_many_open_files);
        all.push_back(std::move(entry));
        return done(static_cast<FileHandle>(all.size() - 1));
    }

    template <class Value>
    static ValueAnswer<Value> done(Value value) {
        ValueAnswer<Value> answer;
        answer.value = std::move(value);
        return answer;
    }

    // A failure whose detail for 59h the caller has set.
    template <class Value>
    static ValueAnswer<Value> fail_raw(std::uint16_t dos) {
        ValueAnswer<Value> answer;
        answer.error = dos;
        return answer;
    }

    template <class Value>
    ValueAnswer<Value> fail(std::uint16_t dos) {
        last_error_ = disk_error(dos);
        return fail_raw<Value>(dos);
    }

    // A call that DOS's critical-error handler failed: 53h, with the critical error.
    template <class Value>
    ValueAnswer<Value> fail_critical(Critical critical) {
        ValueAnswer<Value> answer;
        answer.critical = critical;
        answer.error = dos_error::failed_by_critical_handler;
        last_error_ = critical_error_detail(critical);
        return answer;
    }

    // A create that found no room for another entry in its directory: access
    // denied, with 52h (the entry cannot be made) as the detail.
    template <class Value>
    ValueAnswer<Value> fail_directory_full() {
        last_error_ = disk_error(dos_error::cannot_make_entry);
        return fail_raw<Value>(dos_error::access_denied);
    }

    // Write access to a file with DOS's read-only attribute, or its removal, is
    // refused as on DOS, also where the host would let its user through (root).
    template <class Value>
    ValueAnswer<Value> fail_read_only() {
        return fail<Value>(dos_error::access_denied);
    }

    // DOS ran one program at a time; a host may start a second run in the same
    // directory, which would write the same TABWENDE.OUT and TABWENDE.TMP. The first
    // write in the working directory holds it for the rest of the run, for every
    // other run a lock violation (access denied). A directory the host cannot hold
    // (one the run cannot read, a file system or host without locks) leaves the run
    // going on as the one run DOS knew, and the next write tries again.
    // `in_working_directory()` tells whether the write's directory is the working
    // one; `try_hold()` is the host's one try at the hold, which goes with the run:
    // a run that ends, however it ends, leaves none behind.
    enum class HoldTry { held, held_by_another, cannot_hold };
    template <class InWorkingDirectory, class TryHold>
    Answer hold_directory_for_write(InWorkingDirectory in_working_directory, TryHold try_hold) {
        if (directory_held_ || !in_working_directory()) return {};
        switch (try_hold()) {
            case HoldTry::held: directory_held_ = true; return {};
            case HoldTry::cannot_hold: return {};
            case HoldTry::held_by_another: break;
        }
        last_error_ = lock_violation_error;
        Answer refused;
        refused.error = dos_error::access_denied;
        return refused;
    }

    // A refusal met on the way, as the answer of this call.
    template <class Value>
    static ValueAnswer<Value> failed(const Answer& refusal) {
        ValueAnswer<Value> answer;
        answer.error = refusal.error;
        answer.critical = refusal.critical;
        return answer;
    }

    ExtendedError last_error_;

private:
    std::vector<Entry> entries_;
    bool directory_held_ = false;
};

}  // namespace tw::platform
