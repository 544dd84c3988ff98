// Start-up, the ends of a run, their reports and the end-of-run sequence.

#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "platform/process.hpp"
#include "services/console/console.hpp"
#include "services/run/catalogue.hpp"
#include "services/run/hints.hpp"
#include "services/run/poll.hpp"
#include "services/run/run.hpp"
#include "services/text/text.hpp"

namespace tw {

namespace {

// CRC-16/CCITT over the call's position in the source: one value per call, the
// same from run to run and from build to build.
std::uint16_t crc16(std::uint16_t crc, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

CallSite call_site_of(const Site& site) {
    std::string_view file = site.file_name();
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    char position[32];
    int length = std::snprintf(position, sizeof position, ":%u:%u", static_cast<unsigned>(site.line()),
                               static_cast<unsigned>(site.column()));
    std::uint16_t crc = crc16(0xFFFF, file);
    crc = crc16(crc, std::string_view(position, static_cast<std::size_t>(length)));
    return {main_routine_segment, crc};
}

namespace run {

namespace {

enum class EndKind { normal, report, interrupted, startup_failure, low_level };

// How a run ends. Thrown by every end and caught only by run_program.
struct Ending : Raised {
    EndKind kind = EndKind::normal;
    CallSite site{};
};

// The program's module name, named by every location.
constexpr Cp437String module_name{"TABWENDE"};
// Fixed data and the 2 KB stack lie below the string pool in the data segment.
constexpr std::uint32_t fixed_data_bytes = 65536 - StringPool::full_capacity;
constexpr std::uint32_t top_of_stack = fixed_data_bytes;

ReportCode pending_report{};

// Few services have steps of their own: a fixed list, which the end of a run that
// ran out of memory can still walk.
std::array<EndSteps, 4> end_steps{};
std::size_t end_step_count = 0;

CallSite current_call_site() {
    return detail::service_depth > 0 ? call_site_of(*detail::service_site) : CallSite{main_routine_segment, 0};
}

// Memory of the host, beyond the string pool that DOS gives: when it runs out, the
// run ends with error 7 at the service that asked for it, or with the start-up
// failure of too little memory before the main routine.
bool started_up = false;
CallSite allocation_site{};
// Between a failed allocation and the catch of its exception.
bool allocation_failing = false;
std::terminate_handler host_terminate = nullptr;

void on_failed_allocation() {
    allocation_site = current_call_site();
    allocation_failing = true;
    throw std::bad_alloc();
}

Ending out_of_memory() {
    if (!started_up) return Ending{{report::startup_out_of_memory}, EndKind::startup_failure, {}};
    return Ending{{ReportCode{error::out_of_memory}}, EndKind::report, allocation_site};
}

void write(Literal text) { console::report_bytes(text.bytes()); }
void write(ReportCode code) { write(report_text(code)); }

void write_hex4(std::uint16_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::uint8_t, 4> out;
    for (int i = 3; i >= 0; --i, value >>= 4) out[i] = static_cast<std::uint8_t>(digits[value & 0xF]);
    console::report_bytes(out);
}

void print_report(const Ending& ending) {
    switch (ending.kind) {
        case EndKind::normal:
            return;
        case EndKind::report:
            console::report_line_end();
            write(ending.code);
            if (ending.code.value < 0x9800) {
                write(report::location_in);
                write(report::location_line);
                write(report::no_line_number);
                write(report::location_module);
                write(module_name);
                write(report::location_address);
                write_hex4(ending.site.segment);
                console::report_bytes(std::array<std::uint8_t, 1>{':'});
                write_hex4(ending.site.offset);
            }
            console::report_line_end();
            return;
        case EndKind::interrupted:
            write(report::interrupted);
            return;
        case EndKind::startup_failure:
            console::report_line_end();
            write(ending.code);
            console::report_line_end();
            return;
        case EndKind::low_level:
            write(report::low_level_lead_in);
            write(ending.code);
            return;
    }
}

bool key_prompt_applies() {
    return pending_report.value != 0 && pending_report.value < 0x9800 && console::input_is_console() &&
           console::output_is_console();
}

// Every end of the run: the terminal as the run found it, the keyboard unhooked,
// every byte out.
void leave_the_terminal() {
    console::restore();
    remove_keyboard_hook();
    console::flush();
}

// The end-of-run sequence: the services' own steps, then the key prompt. A report
// raised by a step is printed, and the step is called again.
int end_of_run(int status) {
    for (std::size_t next = 0; next < end_step_count;) {
        try {
            if (end_steps[next].close) end_steps[next].close();
            ++next;
        } catch (const Ending& failure) {
            // A break that took a close of a run ended by a break has been reported.
            if (failure.code != pending_report || failure.kind != EndKind::interrupted) print_report(failure);
            pending_report = failure.code;
            status = exit_status_of(failure.code);
        } catch (const std::bad_alloc&) {
            // The channel whose write-out asked for memory is not released: the
            // sequence goes on without closing the rest.
            allocation_failing = false;
            Ending failure = out_of_memory();
            pending_report = failure.code;
            print_report(failure);
            status = exit_status_of(failure.code);
            break;
        }
    }
    if (key_prompt_applies()) {
        console::report_line_end();
        write(report::key_prompt);
        console::show_cursor();
        console::flush();
        if (!wait_for_prompt_key()) status = exit_status_of(report::interrupted);
        console::report_line_end();
    }
    leave_the_terminal();
    return status;
}

// A host so short of memory that not even the exception of a failed allocation can
// be made: the report goes out from where the allocation failed, and the run ends
// there. Every other way to terminate is the host's.
void on_terminate() {
    static bool entered = false;
    static int status = 1;
    if (!allocation_failing || entered) {
        if (!entered && host_terminate) host_terminate();
        platform::process().terminate(status);
    }
    entered = true;
    Ending failure = out_of_memory();
    status = exit_status_of(failure.code);
    print_report(failure);
    leave_the_terminal();
    platform::process().terminate(status);
}

[[noreturn]] void raise(EndKind kind, ReportCode code, CallSite site = {}) { throw Ending{{code}, kind, site}; }

// The hints go last, after the terminal is given back, where no screen of the run
// can cover them.
int with_hints(int status) {
    try {
        platform::process().show_hints(hints::lines());
    } catch (const std::bad_alloc&) {
        // A hint without the memory to write it is left out: the run has ended.
        allocation_failing = false;
    }
    return status;
}

// The NO87= entry turns the coprocessor off; its value, when not blank, is shown.
bool coprocessor_wanted() {
    for (const std::string& entry : platform::process().environment()) {
        if (!entry.starts_with("NO87=")) continue;
        std::string_view value(entry);
        value.remove_prefix(5);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (!value.empty()) {
            console::report_bytes({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
            console::report_bytes(std::array<std::uint8_t, 2>{'\r', '\n'});
        }
        return false;
    }
    return true;
}

void start_up() {
    platform::Process& host = platform::process();
    platform::DosVersion version = host.version();
    if (version < platform::DosVersion{2, 0}) throw Ending{{}, EndKind::startup_failure, {}};
    if (!host.start_floating_point(coprocessor_wanted())) raise(EndKind::low_level, report::floating_point_not_loaded);
    if (version < platform::DosVersion{2, 10}) raise(EndKind::startup_failure, report::dos_version_too_old);
    platform::MemoryGrant memory = host.memory();
    if (memory.data_segment_bytes < top_of_stack) raise(EndKind::startup_failure, report::startup_out_of_memory);
    if (memory.answer == platform::MemoryAnswer::blocks_damaged)
        raise(EndKind::startup_failure, report::dos_memory_corrupt);
    if (memory.answer == platform::MemoryAnswer::other_error) raise(EndKind::startup_failure, report::far_heap_corrupt);
    console::start();
    std::uint32_t segment = memory.data_segment_bytes > 65536 ? 65536 : memory.data_segment_bytes;
    std::uint32_t capacity = segment - fixed_data_bytes;
    if (capacity == 0) raise(EndKind::report, ReportCode{error::out_of_memory}, CallSite{main_routine_segment, 0});
    string_pool.reset(capacity);
}

}  // namespace

void raise_error(int number) {
    raise(EndKind::report, ReportCode{static_cast<std::uint16_t>(number)}, current_call_site());
}

void raise_internal(ReportCode code) { raise(EndKind::report, code, current_call_site()); }

void stop_run(const Site& site) {
    console::report_line_end();
    raise(EndKind::report, report::stop, call_site_of(site));
}

void end_run(const Site&) { raise(EndKind::normal, {}); }

void take_break() {
    discard_type_ahead();
    raise(EndKind::interrupted, report::interrupted);
}

int exit_status_of(ReportCode code) {
    if (code.value == 0) return 0;
    if (code.value <= 0xFF) return code.value;
    if (code == report::interrupted) return 130;
    if (code.value >= 0x9A00) return 255;
    return 1;
}

void attach_to_end(const EndSteps& steps) {
    for (std::size_t i = 0; i < end_step_count; ++i)
        if (end_steps[i].close == steps.close && end_steps[i].out_of_string_space == steps.out_of_string_space)
            return;
    if (end_step_count == end_steps.size()) std::terminate();
    end_steps[end_step_count++] = steps;
}

int run_program(void (*main_routine)()) {
    Ending ending;
    started_up = false;
    allocation_site = CallSite{main_routine_segment, 0};
    std::set_new_handler(on_failed_allocation);
    if (!host_terminate) host_terminate = std::set_terminate(on_terminate);
    end_step_count = 0;
    hints::start();
    try {
        try {
            start_up();
            started_up = true;
            main_routine();
            end_run();
        } catch (const Ending& caught) {
            ending = caught;
        } catch (const std::bad_alloc&) {
            allocation_failing = false;
            ending = out_of_memory();
        }
        // A DOS older than 2.0 is left at once, with no message and nothing undone.
        if (ending.kind == EndKind::startup_failure && ending.code.value == 0) {
            console::flush();
            return 1;
        }
        pending_report = ending.kind == EndKind::low_level ? ReportCode{} : ending.code;
        print_report(ending);
        int status = ending.kind == EndKind::low_level ? 255 : exit_status_of(ending.code);
        if (ending.kind == EndKind::report && ending.code == ReportCode{error::out_of_string_space})
            for (std::size_t i = 0; i < end_step_count; ++i)
                if (end_steps[i].out_of_string_space) end_steps[i].out_of_string_space();
        return with_hints(end_of_run(status));
    } catch (const std::bad_alloc&) {
        allocation_failing = false;
        leave_the_terminal();
        return with_hints(exit_status_of(out_of_memory().code));
    } catch (const Ending& late) {
        // An end raised by the sequence's own steps after its files were closed: the
        // terminal still goes back as it was.
        leave_the_terminal();
        return with_hints(late.kind == EndKind::low_level ? 255 : exit_status_of(late.code));
    }
}

}  // namespace run

}  // namespace tw
