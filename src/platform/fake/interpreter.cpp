#include "platform/fake/interpreter.hpp"

namespace tw::platform {

namespace {

// The interpreter's host services are built into the interpreter alone; a test
// build answers with an empty fake until a test puts in its own.
FakeInterpreter unset;
Interpreter* current = &unset;

}  // namespace

Interpreter& interpreter() { return *current; }
void use_interpreter(Interpreter& implementation) { current = &implementation; }

std::string FakeInterpreter::output() const {
    auto found = written.find(standard_output);
    return found == written.end() ? std::string() : found->second;
}

HostPath FakeInterpreter::host_path(std::string_view dos_path, Reach reach) {
    lookups.push_back({std::string(dos_path), reach});
    auto found = paths.find(dos_path);
    return found != paths.end() ? found->second : HostPath{0, DosDevice::none, std::string(dos_path)};
}

Interpreter::OpenedOutput FakeInterpreter::open_output(const HostPath& target, bool append) {
    if (open_error != 0) return {open_error, -1};
    int handle = 5 + static_cast<int>(opened.size());
    opened.push_back({target, append, handle});
    return {0, handle};
}

void FakeInterpreter::write(int handle, std::span<const std::uint8_t> bytes) {
    written[handle].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void FakeInterpreter::close_output(int handle) { closed.push_back(handle); }

std::optional<std::string> FakeInterpreter::read_line() {
    // A signal seen before the read cuts it short at once, as on a real host.
    if (seen != Signal::none) return std::string{};
    if (input.empty()) return std::nullopt;
    InputLine line = input.front();
    input.pop_front();
    if (line.cut_by == Signal::none) return line.text;
    seen = line.cut_by;
    return std::string{};
}

void FakeInterpreter::end_by_interrupt() {
    if (seen != Signal::none) throw Ended{seen};
}

Interpreter::CopyAnswer FakeInterpreter::copy_file(const HostPath& source, const HostPath& destination) {
    copies.push_back({source, destination, watching});
    if (during_copy != Signal::none) seen = during_copy;
    return copy_answer;
}

}  // namespace tw::platform
