#pragma once
// The report texts, each found by its full code; CP437 bytes.

#include <span>

#include "services/run/raise.hpp"
#include "platform/dos/literal.hpp"

namespace tw::run {

// The text of a code. A numbered error without a text of its own gets that of 255.
Literal report_text(ReportCode code);

}  // namespace tw::run
