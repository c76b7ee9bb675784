/*
 * report.h - the suite's run report: what the runner found out about every test of one run,
 * its JSON form (written by the runner, read back by the comparison and the results service)
 * and the JUnit and HTML renderings. Portable: no platform headers.
 *
 * JSON form, "format": "vantrel-suite-report", "format_version": 1. Test output is carried as
 * UTF-8; a byte of it that is not part of valid UTF-8 is written as U+FFFD (one for each such
 * byte), so the file is always valid JSON. The reader refuses text that is not valid UTF-8.
 */
#ifndef SUITE_REPORT_H
#define SUITE_REPORT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

/* The verdicts, in the order the tables show them. */
enum class Verdict { passed, failed, crashed, hung, broken };
constexpr int verdict_count = 5;

const char *verdict_name(Verdict verdict);                     /* "passed", ... */
bool verdict_from_name(std::string_view name, Verdict *verdict);

/* The kinds of reported lines of a test's output. */
enum class LineKind
{
    failure,     /* "Test failed: " */
    todo,        /* "Test marked todo: " (an expected failure) */
    todo_passed, /* "Test succeeded inside todo block: " (counts as a failure) */
    skip,        /* "Tests skipped: " */
    crash        /* "Test failed: unhandled ..." printed by the harness as the test dies */
};

const char *line_kind_name(LineKind kind);                     /* "failure", "todo", ... */
bool line_kind_from_name(std::string_view name, LineKind *kind);
/* The kinds that count against a test: failure, todo_passed and crash. */
bool line_kind_is_failure(LineKind kind);

/* The counts of a summary line. passed = executed - todo - failures: the plain successes. */
struct Counts
{
    long long executed = 0;
    long long passed = 0;
    long long failures = 0;
    long long todo = 0;
    long long skipped = 0;
};

struct ReportLine
{
    std::string file;
    long long line = 0;
    LineKind kind = LineKind::failure;
    std::string message;
};

struct ExceptionInfo
{
    std::string code; /* "0xc0000005"; natively "signal 11" */
    std::string name; /* "EXCEPTION_ACCESS_VIOLATION"; empty when the code has no common name */
};

struct TestResult
{
    std::string program; /* without the executable suffix: "psapi_tests" */
    std::string test;
    Verdict verdict = Verdict::broken;
    std::vector<std::string> left_files; /* relative to the test's working folder, '/'-separated */
    long long exit_status = 0;           /* the process's exit code (0 when it was ended at the time-out) */
    std::optional<ExceptionInfo> exception;
    double duration_s = 0;
    std::optional<Counts> counts; /* none when no summary line was printed */
    std::vector<ReportLine> lines;
    std::string output; /* the whole of standard output and standard error */
};

struct Report
{
    std::string runner_version;
    std::string platform;   /* the KELPTEST_PLATFORM given to the tests */
    std::string os_version; /* "10.0.19045" */
    std::string machine;
    std::string started;    /* UTC, "2026-12-30T04:35:50Z" */
    double duration_s = 0;
    std::vector<TestResult> tests;
};

/* Totals of a run, as the tables and pages show them. */
struct Totals
{
    long long tests = 0;
    long long by_verdict[verdict_count] = {};
    long long with_left_files = 0;
    long long checks = 0; /* executed, over the tests that printed a summary */
    long long failures = 0;
    long long todo = 0;
    long long skipped = 0;
    double duration_s = 0; /* sum over the tests */
};

Totals report_totals(const Report &report);

/* The JSON form (see above), ending in a newline. */
std::string report_to_json(const Report &report);

/* Reads the JSON form. Unknown members are ignored; a missing member, a value of the wrong
 * type, an unknown verdict or kind, or a test named twice fails, with a message that names the
 * member ("tests[3].counts.executed: expected an integer"). */
bool report_from_json(std::string_view text, Report *report, std::string *error);

/* JUnit XML as CI servers read it: a testsuite per program, a testcase per test; failed
 * tests carry <failure> with their failure lines, crashed, hung and broken ones <error>, a
 * test that skipped everything <skipped>; the output goes into system-out. */
std::string report_to_junit(const Report &report);

/* One self-contained HTML page: totals, and every test in a table coloured by verdict, each
 * row opening to its lines and output. */
std::string report_to_html(const Report &report);

/* Text made safe for HTML element content and attribute values (also turned into valid
 * UTF-8). */
std::string html_escape(std::string_view text);

/* Text made safe for a terminal: valid UTF-8, with every control character (escape
 * sequences included) as U+FFFD. */
std::string console_text(std::string_view text);

/* The stylesheet of the suite's pages (verdict colours, tables), for a <style> element. */
const char *html_style();

} // namespace suite

#endif /* SUITE_REPORT_H */
