#pragma once
// The command front end: the start screen, the run settings, the file name from the
// command tail, and the check that the input file holds something.

#include "services/text/text.hpp"

namespace tw::front {

// Set once by the start screen and never changed afterwards.
struct RunSettings {
    Text version;
    Text separator;
    Text result_name;
    Text work_name;
    Text input_name;
};

// Clears the screen, shows the banner, fills the settings; stops without a name.
void start_screen(RunSettings& settings);

// Stops with a message when the input file holds nothing.
void check_presence(const RunSettings& settings);

}  // namespace tw::front
