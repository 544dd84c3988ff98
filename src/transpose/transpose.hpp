#pragma once
// The transposition engine: the survey pass over the table and the transpose pass
// that builds the turned table in the result file.

#include "front/front.hpp"

namespace tw::transpose {

// Every count of the main routine is a single-precision real.
struct SurveyCounts {
    float max_separators = 0;
    float min_separators = 9999;
    float line_count = 0;
};

// The texts of the two passes, variables of the main routine. Each keeps its last
// text, and that text's room in the pool, until it is assigned again.
struct PassTexts {
    // The line read. The survey counts it; the transpose pass reads into the same
    // variable and splits it, so there it is the rest not yet split, and the
    // survey's last line is held until the first line of that pass is read.
    Text line;
    Text field;
    Text result_line;
};

// Counts the separators of every line; prints the widest and narrowest line in
// columns and the number of lines.
SurveyCounts survey_pass(const front::RunSettings& settings, PassTexts& texts);

// Builds the result file, merging one input line at a time through the work file
// and the command interpreter's copy, then ends the run.
[[noreturn]] void transpose_pass(const front::RunSettings& settings, const SurveyCounts& counts, PassTexts& texts);

}  // namespace tw::transpose
