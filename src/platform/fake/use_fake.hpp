#pragma once
// Puts a fake in place of the platform's implementation of its interface for as
// long as the guard lives, and the one before back when it goes, however the test
// leaves: through its end, a failed assertion or a raised error.

#include <type_traits>

#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/interpreter.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace tw::platform {

namespace fake_detail {

// The implementation in use for each interface, and the way to put in another.
inline Child& in_use(Child*) { return child(); }
inline Files& in_use(Files*) { return files(); }
inline Interpreter& in_use(Interpreter*) { return interpreter(); }
inline Keyboard& in_use(Keyboard*) { return keyboard(); }
inline Process& in_use(Process*) { return process(); }
inline Terminal& in_use(Terminal*) { return terminal(); }
inline void put_in(Child& implementation) { use_child(implementation); }
inline void put_in(Files& implementation) { use_files(implementation); }
inline void put_in(Interpreter& implementation) { use_interpreter(implementation); }
inline void put_in(Keyboard& implementation) { use_keyboard(implementation); }
inline void put_in(Process& implementation) { use_process(implementation); }
inline void put_in(Terminal& implementation) { use_terminal(implementation); }

// The interface a fake implements.
template <class Fake>
using interface_of = std::remove_reference_t<decltype(in_use(static_cast<Fake*>(nullptr)))>;

}  // namespace fake_detail

template <class Interface>
class UseFake {
public:
    explicit UseFake(Interface& fake) : before_(fake_detail::in_use(static_cast<Interface*>(nullptr))) {
        fake_detail::put_in(fake);
    }
    ~UseFake() { fake_detail::put_in(before_); }
    UseFake(const UseFake&) = delete;
    UseFake& operator=(const UseFake&) = delete;

private:
    Interface& before_;
};

template <class Fake>
UseFake(Fake&) -> UseFake<fake_detail::interface_of<Fake>>;

}  // namespace tw::platform
