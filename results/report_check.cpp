// What the service asks of a report beyond what the report's reader checks: names that
// can be shown and linked, a start time in UTC, and text that both databases can hold.
#include "report_check.h"

#include <regex>

namespace results {
namespace {

// The first fault found, thrown to the top of the check.
struct Fault {
    std::string message;
};

// Text that goes into a column: PostgreSQL's text refuses the NUL character.
void column_text(const std::string &text, const std::string &path, bool may_be_empty = true) {
    if (!may_be_empty && text.empty())
        throw Fault{path + ": empty"};
    if (text.find('\0') != std::string::npos)
        throw Fault{path + ": holds a NUL character"};
}

}  // namespace

std::optional<std::string> check_report(std::string_view body, suite::Report &report) {
    std::string error;
    if (!suite::report_from_json(body, &report, &error))
        return error;
    try {
        column_text(report.runner_version, "runner_version");
        column_text(report.platform, "platform", false);
        column_text(report.os_version, "os_version");
        column_text(report.machine, "machine", false);
        column_text(report.started, "started");
        // The runner's clock in UTC; the service's own time of submission orders the runs.
        // (The length is bounded first: the regex matcher recurses once a character, and a
        // long enough text would overflow the stack of the server's thread.)
        static const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)");
        if (report.started.size() > 32 || !std::regex_match(report.started, utc))
            throw Fault{"started: expected a UTC time such as 2026-12-30T04:35:50Z"};
        for (size_t i = 0; i < report.tests.size(); ++i) {
            std::string path = "tests[" + std::to_string(i) + "].";
            column_text(report.tests[i].program, path + "program", false);
            column_text(report.tests[i].test, path + "test", false);
        }
    } catch (const Fault &fault) {
        return fault.message;
    }
    return std::nullopt;
}

}  // namespace results
