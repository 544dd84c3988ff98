#pragma once
// The one way to fail: a service that fails raises, and the run lifecycle alone
// catches, reports and ends the run.

#include <cstdint>
#include <source_location>

namespace tw {

// Where in the main routine a service was called. Every service that can raise
// takes one as its last argument, defaulted to the caller's position.
class Site {
public:
#if __has_builtin(__builtin_COLUMN)
    static constexpr Site current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                  unsigned column = __builtin_COLUMN()) {
        return Site(file, line, column);
    }
#else
    static constexpr Site current(std::source_location where = std::source_location::current()) {
        return Site(where.file_name(), where.line(), where.column());
    }
#endif
    constexpr Site() = default;
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }
    constexpr unsigned column() const { return column_; }

private:
    constexpr Site(const char* file, unsigned line, unsigned column) : file_(file), line_(line), column_(column) {}
    const char* file_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};

// A report text's key: the class in the high byte, the number in the low byte.
// A numbered error is held as its plain number.
struct ReportCode {
    std::uint16_t value = 0;
    friend constexpr bool operator==(ReportCode, ReportCode) = default;
};

namespace report {
inline constexpr ReportCode key_prompt{0x8007};
inline constexpr ReportCode location_in{0x8008};
inline constexpr ReportCode location_of{0x8009};
inline constexpr ReportCode location_line{0x800A};
inline constexpr ReportCode location_module{0x800B};
inline constexpr ReportCode location_address{0x800C};
inline constexpr ReportCode interrupted{0x800D};
inline constexpr ReportCode string_space_corrupt{0x9000};
inline constexpr ReportCode stop{0x9006};
inline constexpr ReportCode stack_overflow{0x9007};
inline constexpr ReportCode no_line_number{0x9400};
inline constexpr ReportCode dos_version_too_old{0x9800};
inline constexpr ReportCode runtime_init_failed{0x9801};
inline constexpr ReportCode startup_out_of_memory{0x9802};
inline constexpr ReportCode dos_memory_corrupt{0x9803};
inline constexpr ReportCode far_heap_corrupt{0x9804};
inline constexpr ReportCode low_level_lead_in{0x9AFF};
inline constexpr ReportCode low_level_stack_overflow{0x9A00};
inline constexpr ReportCode floating_point_not_loaded{0x9A02};
inline constexpr ReportCode integer_divide_by_zero{0x9A03};
}  // namespace report

// The place of a call in the main routine as a report shows it: segment and offset.
struct CallSite {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend constexpr bool operator==(CallSite, CallSite) = default;
};

// The segment at which the main routine's code stands.
inline constexpr std::uint16_t main_routine_segment = 0x1E4B;

// Stable for a given call position: the same in every run of the same program.
CallSite call_site_of(const Site& site);

namespace run {

namespace detail {
inline int service_depth = 0;
// The caller's site argument, alive for as long as the outermost call runs. Kept
// by its address: copying it would wait on the caller's stores of it.
inline const Site* service_site = nullptr;
}  // namespace detail

// Marks the entry into a service. Only the outermost entry records its site, so a
// failure deep inside a service reports the main routine's call of it.
class ServiceCall {
public:
    explicit ServiceCall(const Site& site) noexcept {
        if (detail::service_depth++ == 0) detail::service_site = &site;
    }
    ~ServiceCall() { --detail::service_depth; }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;
};

// What every raise throws, with the report it ends the run with. The run lifecycle
// alone catches it; tests may, to see what a service raised.
struct Raised {
    ReportCode code{};
};

// Raises numbered error 1 to 255 at the site of the service call under way.
[[noreturn]] void raise_error(int number);

// Raises an internal failure of class 0x90 (for instance a corrupt string space).
[[noreturn]] void raise_internal(ReportCode code);

}  // namespace run

// The numbered errors the services raise, by name.
namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int division_by_zero = 11;
inline constexpr int out_of_string_space = 14;
inline constexpr int string_formula_too_complex = 16;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error

}  // namespace tw
