/*
 * rules.h - the runner's pure rules: which programs and tests a run takes, what a test's output
 * says, the verdict of a test, the console lines and the runner's command line. No platform
 * calls: the same source builds natively for testing.
 */
#ifndef SUITE_RULES_H
#define SUITE_RULES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace suite {

/* --- selecting tests --- */

/* Whole-string match with '*' standing for any run of characters (also none). */
bool wildcard_match(std::string_view pattern, std::string_view text);

/* "program" or "program:test", either part with wildcards. */
struct Pattern
{
    std::string program;
    std::optional<std::string> test; /* none: every test of the program */
};
Pattern parse_pattern(std::string_view text);

struct Selection
{
    std::vector<Pattern> only;    /* empty: everything */
    std::vector<Pattern> exclude;
};

/* Programs the runner finds by itself: "<name>_tests" with the executable suffix. The harness's
 * self-test programs fail on purpose: they run only when an --only pattern names them exactly
 * (no wildcard in the program part). file is a file name of the runner's folder; gives the
 * program's name without the suffix, or nothing. */
std::optional<std::string> program_of_file(std::string_view file, std::string_view suffix, const Selection &selection);

/* Whether any test of the program can be selected (so that its --list is worth asking). */
bool program_selected(const Selection &selection, const std::string &program);
bool test_selected(const Selection &selection, const std::string &program, const std::string &test);

/* The test names of a program's "--list" output; nothing when its header line is missing. */
std::optional<std::vector<std::string>> parse_test_list(std::string_view output);

/* --- reading a test's output --- */

/* A failure, todo or skip line ("<file>:<line>: Test failed: <message>"); the harness's line
 * for an unhandled exception or signal ("Test failed: unhandled ...") is a crash line. */
std::optional<ReportLine> parse_report_line(std::string_view line);

/* The last summary line of the test named test:
 * "<test>: <n> tests executed (<t> marked as todo, <f> failure[s]), <s> skipped." */
std::optional<Counts> parse_summary(std::string_view output, std::string_view test);

/* The harness's lines about a child test process of the test named test, which carry no
 * location: "<test>: 3 failures in child process", "<test>: exception 0x... in child
 * process", "<test>: child process wait failed". A failure line with an empty file name. */
std::optional<ReportLine> parse_child_line(std::string_view line, std::string_view test);

/* Every reported line of an output, in order (child lines of the test named test too). */
std::vector<ReportLine> parse_report_lines(std::string_view output, std::string_view test = {});

/* A test's output as the runner keeps it: all of it up to a bound, and past the bound its
 * beginning and its end (where the summary line is), with a line that says how much was left
 * out between them, so that a test that prints without end cannot exhaust the runner. */
class OutputCapture
{
public:
    static constexpr size_t default_head = 12u << 20, default_tail = 4u << 20;

    explicit OutputCapture(size_t head_limit = default_head, size_t tail_limit = default_tail)
        : head_limit_(head_limit), tail_limit_(tail_limit)
    {
    }
    void append(const char *data, size_t size);
    /* The output kept; the capture is empty afterwards. */
    std::string take();

private:
    size_t head_limit_, tail_limit_;
    std::string head_, tail_;
    unsigned long long left_out_ = 0;
};

/* --- verdicts --- */

/* How a test's process ended. */
struct ProcessEnd
{
    enum class Kind
    {
        exited,      /* exit code in code (on the platform, above 255 is an exception code) */
        signalled,   /* natively: killed by the signal in code, named signal_name */
        timed_out,   /* ended by the runner at the time-out */
        not_started  /* the program could not be started */
    };
    Kind kind = Kind::exited;
    unsigned long long code = 0;
    std::string signal_name;
};

/* The common name of an exception code ("EXCEPTION_ACCESS_VIOLATION"), or "". */
const char *exception_name(unsigned long long code);

/* passed: a summary and exit status 0; failed: a summary and the exit status its failure count
 * (capped at 255); crashed: an exception code (above 255) or a signal; hung: the time-out;
 * broken: no summary, a summary that disagrees with the exit status, or no start at all. */
Verdict judge(const ProcessEnd &end, const std::optional<Counts> &counts, std::optional<ExceptionInfo> *exception);

/* Fills verdict, exit status, exception, counts and lines of a test from its output and end. */
void judge_test(TestResult *test, const ProcessEnd &end);

/* --- console --- */

/* "[ 7/41] psapi_tests ListGrowth       passed   197 checks   0.4 s", the names padded to the
 * widths given; a crash adds its code, left files their count. */
std::string progress_line(size_t index, size_t total, const TestResult &test, size_t program_width,
                          size_t test_width);

/* The table by program and the totals, after the run. */
std::string summary_table(const Report &report);

/* --- command line --- */

/* One argument quoted for the platform's command line, so that its run time's splitting gives
 * it back unchanged (spaces, tabs, quotes and backslashes before quotes). */
std::string quote_argument(std::string_view argument);

struct Options
{
    bool list = false;
    bool help = false;
    Selection selection;
    double timeout_s = 600;
    std::optional<std::string> platform; /* windows, vantrel or kelp */
    std::optional<std::string> json, junit, html, dir;
    /* --compare A B [--html FILE] */
    std::optional<std::string> compare_a, compare_b;
    /* --submit URL --token-file FILE [--report FILE] */
    std::optional<std::string> submit, token_file, report;
};

/* Reads the runner's arguments (without the program name); on failure a message. */
bool parse_options(const std::vector<std::string> &args, Options *options, std::string *error);

/* The usage text. */
const char *usage_text();

/* --- submitting --- */

struct Url
{
    bool https = false;
    std::string host;
    unsigned port = 0;
    std::string path; /* without a trailing '/' */
};

/* http:// or https:// host [:port] [/path]. */
bool parse_url(std::string_view text, Url *url, std::string *error);

/* Whether a host name is this machine's loopback (localhost, 127.x.y.z, ::1). */
bool is_loopback_host(std::string_view host);

/* The token of a token file: its first line without surrounding white space. */
std::string token_from_file(std::string_view content);

/* Whether a token can go into a header: printable ASCII without spaces, not empty. */
bool token_is_valid(std::string_view token);

/* What the server said: for 201 the run's id and page; otherwise its error message, if any. */
struct SubmitAnswer
{
    bool stored = false;
    long long id = 0;
    std::string url;
    std::string message;
};
SubmitAnswer read_submit_answer(int status, std::string_view body);

} // namespace suite

#endif /* SUITE_RULES_H */
