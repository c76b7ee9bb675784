// A submitted report, read by the suite's own reader, and the few rules the service adds
// before it stores one.
#pragma once

#include "report.h"

#include <optional>
#include <string>
#include <string_view>

namespace results {

// Reads and checks a report; returns nothing when it is fit to store, else a message that
// starts with the path of the first member at fault ("tests[3].verdict: ...").
std::optional<std::string> check_report(std::string_view body, suite::Report &report);

}  // namespace results
