#include "platform/common/in_use.hpp"

#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace tw::platform {

namespace {

// The one a test put in, else none: the host's own is asked for at each use, so
// that no object's initialisation waits on another's in a different file.
template <class Interface>
Interface* put_in = nullptr;

template <class Interface>
Interface& in_use() {
    Interface* implementation = put_in<Interface>;
    return implementation ? *implementation : host_implementation<Interface>();
}

}  // namespace

Child& child() { return in_use<Child>(); }
Files& files() { return in_use<Files>(); }
Keyboard& keyboard() { return in_use<Keyboard>(); }
Process& process() { return in_use<Process>(); }
Terminal& terminal() { return in_use<Terminal>(); }

void use_child(Child& implementation) { put_in<Child> = &implementation; }
void use_files(Files& implementation) { put_in<Files> = &implementation; }
void use_keyboard(Keyboard& implementation) { put_in<Keyboard> = &implementation; }
void use_process(Process& implementation) { put_in<Process> = &implementation; }
void use_terminal(Terminal& implementation) { put_in<Terminal> = &implementation; }

}  // namespace tw::platform
