#pragma once
// Each host folder's own implementation of an interface, which is the one in use
// (files(), keyboard(), ...) until a test puts in another through use_files(),
// use_keyboard(), ...; those are defined once, in common/in_use.cpp.

namespace tw::platform {

class Child;
class Files;
class Keyboard;
class Process;
class Terminal;

// Specialised by the host for Child, Files, Keyboard, Process and Terminal.
template <class Interface>
Interface& host_implementation();

}  // namespace tw::platform
