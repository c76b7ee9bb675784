// Field-by-field checks of a submitted report. A message names the field as a path
// ("tests[3].verdict") so that the submitter can find it.
#include "report_check.h"

#include <regex>
#include <set>
#include <utility>

namespace results {

const char *const verdicts[5] = {"passed", "failed", "crashed", "hung", "broken"};

namespace {

using json = nlohmann::json;

const char *const line_kinds[] = {"failure", "todo", "todo_passed", "skip", "crash"};

// The first fault found, thrown to the top of the check.
struct Fault {
    std::string message;
};

[[noreturn]] void fault(const std::string &path, const std::string &what) { throw Fault{path + ": " + what}; }

const json &field(const json &object, const std::string &path, const char *name) {
    auto found = object.find(name);
    if (found == object.end())
        fault(path + name, "missing");
    return *found;
}

// Text that goes into a column: PostgreSQL's text refuses the NUL character.
std::string text(const json &object, const std::string &path, const char *name) {
    const json &value = field(object, path, name);
    if (!value.is_string())
        fault(path + name, "expected a string");
    std::string result = value.get<std::string>();
    if (result.find('\0') != std::string::npos)
        fault(path + name, "holds a NUL character");
    return result;
}

std::string name_text(const json &object, const std::string &path, const char *name) {
    std::string result = text(object, path, name);
    if (result.empty())
        fault(path + name, "empty");
    return result;
}

int64_t integer(const json &value, const std::string &path) {
    if (!value.is_number_integer())
        fault(path, "expected an integer");
    return value.get<int64_t>();
}

int64_t count(const json &object, const std::string &path, const char *name) {
    int64_t result = integer(field(object, path, name), path + name);
    if (result < 0)
        fault(path + name, "negative");
    return result;
}

double seconds(const json &object, const std::string &path, const char *name) {
    const json &value = field(object, path, name);
    if (!value.is_number())
        fault(path + name, "expected a number");
    double result = value.get<double>();
    if (!(result >= 0))
        fault(path + name, "negative");
    return result;
}

const json &array(const json &object, const std::string &path, const char *name) {
    const json &value = field(object, path, name);
    if (!value.is_array())
        fault(path + name, "expected an array");
    return value;
}

template <size_t N>
std::string one_of(const json &object, const std::string &path, const char *name, const char *const (&choices)[N]) {
    std::string result = text(object, path, name);
    for (const char *choice : choices)
        if (result == choice)
            return result;
    std::string list;
    for (const char *choice : choices)
        list += std::string(list.empty() ? "" : ", ") + choice;
    fault(path + name, "expected one of " + list);
}

TestRow check_test(const json &test, const std::string &path) {
    if (!test.is_object())
        fault(path, "expected an object");
    std::string prefix = path + ".";
    TestRow row;
    row.program = name_text(test, prefix, "program");
    row.test = name_text(test, prefix, "test");
    row.verdict = one_of(test, prefix, "verdict", verdicts);
    const json &exit_status = field(test, prefix, "exit_status");
    if (!exit_status.is_null())
        row.exit_status = integer(exit_status, prefix + "exit_status");
    const json &exception = field(test, prefix, "exception");
    if (!exception.is_null()) {
        if (!exception.is_object())
            fault(prefix + "exception", "expected an object or null");
        text(exception, prefix + "exception.", "code");
        const json &name = field(exception, prefix + "exception.", "name");
        if (!name.is_null() && !name.is_string())
            fault(prefix + "exception.name", "expected a string or null");
    }
    row.duration_s = seconds(test, prefix, "duration_s");
    const json &counts = field(test, prefix, "counts");
    if (!counts.is_null()) {
        if (!counts.is_object())
            fault(prefix + "counts", "expected an object or null");
        std::string at = prefix + "counts.";
        row.has_counts = true;
        row.executed = count(counts, at, "executed");
        row.passed = count(counts, at, "passed");
        row.failures = count(counts, at, "failures");
        row.todo = count(counts, at, "todo");
        row.skipped = count(counts, at, "skipped");
    }
    const json &left = array(test, prefix, "left_files");
    for (size_t i = 0; i < left.size(); ++i)
        if (!left[i].is_string())
            fault(prefix + "left_files[" + std::to_string(i) + "]", "expected a string");
    row.left_files = int64_t(left.size());
    const json &lines = array(test, prefix, "lines");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string at = prefix + "lines[" + std::to_string(i) + "]";
        if (!lines[i].is_object())
            fault(at, "expected an object");
        at += ".";
        text(lines[i], at, "file");
        integer(field(lines[i], at, "line"), at + "line");
        one_of(lines[i], at, "kind", line_kinds);
        text(lines[i], at, "message");
    }
    row.lines = int64_t(lines.size());
    text(test, prefix, "output");
    return row;
}

}  // namespace

std::optional<std::string> check_report(const json &report, RunRow &run) {
    try {
        if (!report.is_object())
            fault("report", "expected an object");
        if (text(report, "", "format") != "vantrel-suite-report")
            fault("format", "expected \"vantrel-suite-report\"");
        if (integer(field(report, "", "format_version"), "format_version") != 1)
            fault("format_version", "expected 1");
        run.runner_version = text(report, "", "runner_version");
        run.platform = name_text(report, "", "platform");
        run.os_version = text(report, "", "os_version");
        run.machine = name_text(report, "", "machine");
        run.started = text(report, "", "started");
        // The runner's clock in UTC; the service's own time of submission orders the runs.
        static const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
        if (!std::regex_match(run.started, utc))
            fault("started", "expected a UTC time such as 2026-12-30T04:35:50Z");
        run.duration_s = seconds(report, "", "duration_s");
        const json &tests = array(report, "", "tests");
        std::set<std::pair<std::string, std::string>> seen;
        for (size_t i = 0; i < tests.size(); ++i) {
            std::string path = "tests[" + std::to_string(i) + "]";
            TestRow row = check_test(tests[i], path);
            if (!seen.insert({row.program, row.test}).second)
                fault(path, "the test " + row.program + " " + row.test + " is already in the report");
            run.tests.push_back(std::move(row));
        }
    } catch (const Fault &f) {
        return f.message;
    }
    return std::nullopt;
}

}  // namespace results
