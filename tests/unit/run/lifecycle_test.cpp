#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>

#include "platform/fake/process.hpp"
#include "platform/fake/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/run/catalogue.hpp"
#include "services/run/run.hpp"
#include "services/text/text.hpp"

namespace tw {
namespace {

// Runs on a fake host whose standard output is redirected, so the report bytes are
// what a file would hold.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { screen.output = {false, false}; }

    // The bytes of standard output from this run on.
    std::string output_of(void (*main_routine)(), int expected_status) {
        screen.output_bytes.clear();
        EXPECT_EQ(run::run_program(main_routine), expected_status);
        return screen.output_bytes;
    }

    platform::FakeProcess host;
    platform::FakeTerminal screen{{80, 25}, false};

private:
    platform::UseFake<platform::Process> host_in_use_{host};
    platform::UseFake<platform::Terminal> screen_in_use_{screen};
};

const std::string location = " in Zeile Keine Zeilennummer in Modul TABWENDE an Adresse 1E4B:";

TEST_F(Lifecycle, EachEndPrintsItsReport) {
    EXPECT_EQ(output_of([] {}, 0), "");
    std::string error = output_of([] { run::raise_error(62); }, 62);
    EXPECT_EQ(error.substr(0, 2 + 22 + location.size()), "\r\nEingabe nach Dateiende" + location);
    EXPECT_EQ(error.size(), 2 + 22 + location.size() + 4 + 2);
    EXPECT_TRUE(error.ends_with("\r\n"));
    EXPECT_TRUE(output_of([] { run::stop_run(); }, 1).starts_with("\r\n\r\nSTOP" + location));
    EXPECT_TRUE(output_of([] { run::raise_error(12); }, 12).starts_with("\r\nFehler kann nicht ausgegeben werden in "));
    // Redirected, the break report ends without a line end.
    EXPECT_EQ(output_of([] { run::take_break(); }, 130), "*Unterbrochen*");
}

// The services' steps: in the order attached, each once, for the run that attached
// them only; the string-space step only for error 14; a close that raises is
// reported and called again.
TEST_F(Lifecycle, EndStepsAreTheirRunsInTheOrderAttached) {
    static std::string trace;
    static constexpr run::EndSteps first{nullptr, [] { trace += "1"; }};
    static constexpr run::EndSteps second{[] { trace += "s"; }, [] { trace += "2"; }};
    trace.clear();
    EXPECT_EQ(output_of([] {
                  run::attach_to_end(first);
                  run::attach_to_end(second);
                  run::attach_to_end(first);
              }, 0),
              "");
    EXPECT_EQ(trace, "12");
    trace.clear();
    EXPECT_EQ(output_of([] {}, 0), "");
    EXPECT_EQ(trace, "");
    output_of([] {
        run::attach_to_end(second);
        run::raise_error(14);
    }, 14);
    EXPECT_EQ(trace, "s2");
    trace.clear();
    static constexpr run::EndSteps failing_once{nullptr, [] {
        trace += "c";
        if (trace.size() == 1) run::raise_error(61);
    }};
    std::string output = output_of([] { run::attach_to_end(failing_once); }, 61);
    EXPECT_EQ(trace, "cc");
    EXPECT_TRUE(output.starts_with("\r\nDiskette/Festplatte voll" + location)) << output;
}

TEST_F(Lifecycle, StartUpFailuresPrintNoLocation) {
    host.dos_version = {2, 0};
    EXPECT_EQ(output_of([] {}, 1), "\r\nDOS 2.10 oder h\x94here Version erforderlich\r\n");
    host.dos_version = {1, 10};
    EXPECT_EQ(output_of([] {}, 1), "");
    host.dos_version = {5, 0};
    host.floating_point_works = false;
    EXPECT_EQ(output_of([] {}, 255), "\r\nLaufzeitfehler R6002\r\n- Gleitkomma nicht geladen\r\n");
    host.floating_point_works = true;
    host.memory_grant.answer = platform::MemoryAnswer::blocks_damaged;
    EXPECT_EQ(output_of([] {}, 1), "\r\nDOS-Speicherbereich Fehler\r\n");
}

TEST_F(Lifecycle, No87ValueIsShownFirst) {
    host.environment_entries = {"NO87=  aus"};
    EXPECT_EQ(output_of([] { run::raise_error(5); }, 5).substr(0, 8), "aus\r\n\r\nU");
}

std::string text_of(ReportCode code) {
    Literal text = run::report_text(code);
    return {reinterpret_cast<const char*>(text.data()), text.length()};
}

TEST_F(Lifecycle, EachEndHasItsExitStatus) {
    EXPECT_EQ(run::run_program([] {}), 0);
    EXPECT_EQ(run::run_program([] { run::end_run(); }), 0);
    EXPECT_EQ(run::run_program([] { run::stop_run(); }), 1);
    EXPECT_EQ(run::run_program([] { run::raise_error(62); }), 62);
    EXPECT_EQ(run::run_program([] { run::raise_error(1); }), 1);
    EXPECT_EQ(run::run_program([] { run::take_break(); }), 130);
    EXPECT_EQ(run::run_program([] { run::raise_internal(report::string_space_corrupt); }), 1);
}

TEST_F(Lifecycle, StartUpFailuresEndBeforeTheMainRoutine) {
    static bool entered;
    auto main_routine = [] { entered = true; };
    struct Case {
        platform::DosVersion version;
        platform::MemoryGrant memory;
        bool floating_point;
        int status;
    } cases[] = {
        {{1, 9}, {}, true, 1},
        {{2, 0}, {}, true, 1},
        {{2, 10}, {}, false, 255},
        {{3, 30}, {platform::MemoryAnswer::granted, 4000}, true, 1},
        {{3, 30}, {platform::MemoryAnswer::blocks_damaged, 65536}, true, 1},
        {{3, 30}, {platform::MemoryAnswer::other_error, 65536}, true, 1},
    };
    for (const Case& c : cases) {
        host.dos_version = c.version;
        host.memory_grant = c.memory;
        host.floating_point_works = c.floating_point;
        entered = false;
        EXPECT_EQ(run::run_program(main_routine), c.status);
        EXPECT_FALSE(entered);
    }
}

// The host's memory ran out: error 7 at the call of the service that asked for it.
TEST_F(Lifecycle, AFailedAllocationIsErrorSeven) {
    const std::string report = "\r\nSpeicherkapazit\x84t reicht nicht aus" + location;
    EXPECT_TRUE(output_of([] { throw std::bad_alloc(); }, 7).starts_with(report));
#ifndef __SANITIZE_ADDRESS__
    // Through operator new, which the address sanitizer's allocator answers itself.
    static const Site asked = Site::current();
    std::string failed = output_of(
        [] {
            run::ServiceCall call(asked);
            // Kept where the optimiser cannot drop the allocation.
            static void* volatile kept;
            kept = ::operator new(std::size_t{1} << 60);
            ::operator delete(kept);
        },
        7);
    char address[8];
    CallSite site = call_site_of(asked);
    std::snprintf(address, sizeof address, "%04X", site.offset);
    EXPECT_EQ(failed, report + address + "\r\n");
#endif
}

TEST_F(Lifecycle, DosTwoTenIsEnough) {
    host.dos_version = {2, 10};
    EXPECT_EQ(run::run_program([] {}), 0);
}

TEST_F(Lifecycle, ThePoolLiesLowerWhenLessMemoryIsGiven) {
    static std::uint32_t capacity;
    host.memory_grant.data_segment_bytes = 40000;
    EXPECT_EQ(run::run_program([] { capacity = string_pool.capacity(); }), 0);
    EXPECT_EQ(capacity, 40000u - (65536u - StringPool::full_capacity));
    host.memory_grant.data_segment_bytes = 65536;
    EXPECT_EQ(run::run_program([] { capacity = string_pool.capacity(); }), 0);
    EXPECT_EQ(capacity, StringPool::full_capacity);
}

TEST_F(Lifecycle, No87TurnsTheCoprocessorOff) {
    EXPECT_EQ(run::run_program([] {}), 0);
    EXPECT_TRUE(host.coprocessor_asked);
    host.environment_entries = {"PATH=C:\\", "NO87="};
    EXPECT_EQ(run::run_program([] {}), 0);
    EXPECT_FALSE(host.coprocessor_asked);
}

TEST(Catalogue, TextsAreCp437ByteForByte) {
    struct Row {
        std::uint16_t code;
        const char* bytes;
    } rows[] = {
        {4, "Au\xE1\x65rhalb von DATA"},
        {5, "Unzul\x84ssiger Funktionsaufruf"},
        {6, "\x9A\x62\x65rlauf"},
        {14, "Platz f\x81r Zeichenkette nicht ausreichend"},
        {55, "Datei bereits ge\x94\x66\x66net"},
        {57, "Ger\x84te-E/A-Fehler"},
        {68, "Ger\x84t nicht verf\x81gbar"},
        {72, "Datentr\x84gerfehler"},
        {255, "Fehler kann nicht ausgegeben werden"},
        {1, "Fehler kann nicht ausgegeben werden"},
        {8, "Fehler kann nicht ausgegeben werden"},
        {0x8007, "Beliebige Taste zum Fortsetzen dr\x81\x63ken"},
        {0x800D, "*Unterbrochen*"},
        {0x9000, "Zeichenkettenbereich besch\x84\x64igt"},
        {0x9006, "STOP"},
        {0x9400, "Keine Zeilennummer in "},
        {0x9800, "DOS 2.10 oder h\x94here Version erforderlich"},
        {0x9804, "Far Heap besch\x84\x64igt"},
        {0x9AFF, "\r\nLaufzeitfehler "},
        {0x9A02, "R6002\r\n- Gleitkomma nicht geladen\r\n"},
        {0x9A00, "R6000\r\n- Stapel\x81\x62\x65rlauf\r\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(text_of(ReportCode{row.code}), row.bytes) << std::hex << row.code;
}

TEST(CallSites, DifferForEachCallAndStayForOne) {
    auto here = [](Site site = Site::current()) { return call_site_of(site); };
    CallSite first = here();
    CallSite second = here();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.segment, main_routine_segment);
    CallSite again[2];
    for (CallSite& site : again) site = here();
    EXPECT_EQ(again[0], again[1]);
}

}  // namespace
}  // namespace tw
