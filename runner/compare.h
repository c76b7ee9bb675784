/*
 * compare.h - two runs side by side: for each test of either run, both verdicts and counts and
 * the failure lines that one run has and the other has not, sorted into groups. The result is
 * data; the text and HTML renderings below only read it. Portable: no platform headers.
 *
 * A line of A and a line of B are the same line when file, line number and message are equal
 * (the kind is not compared); repeated lines are matched one for one. Only the lines that
 * count against a test are compared (failure, todo_passed, crash). A test that one run does
 * not hold counts there as not failing.
 */
#ifndef SUITE_COMPARE_H
#define SUITE_COMPARE_H

#include <optional>
#include <string>
#include <vector>

#include "report.h"

namespace suite {

/* In the order the renderings show them. */
enum class CompareGroup
{
    only_b,    /* fails only in B */
    only_a,    /* fails only in A */
    both,      /* fails in both, differently: other verdicts, other failure lines or counts */
    same       /* passes in both, fails in both alike, or passes in the one run that holds it */
};
constexpr int compare_group_count = 4;

const char *compare_group_key(CompareGroup group);   /* "only_b", "only_a", "both", "same" */
const char *compare_group_title(CompareGroup group); /* "fails only in B", ... */

/* One test as one run saw it; present is false when the run does not hold the test. */
struct CompareSide
{
    bool present = false;
    Verdict verdict = Verdict::passed;
    std::optional<Counts> counts;
    long long exit_status = 0;
    std::optional<ExceptionInfo> exception;
    double duration_s = 0;
};

struct CompareRow
{
    std::string program;
    std::string test;
    CompareGroup group = CompareGroup::same;
    CompareSide a, b;
    std::vector<ReportLine> only_in_a; /* failure lines of A that B has not */
    std::vector<ReportLine> only_in_b; /* failure lines of B that A has not */
};

/* What the header of a comparison shows of each run. */
struct CompareRun
{
    std::string label; /* "A" or "B" */
    std::string runner_version, platform, os_version, machine, started;
    double duration_s = 0;
    Totals totals;
};

struct Comparison
{
    CompareRun a, b;
    std::vector<CompareRow> rows; /* by group, then program, then test (byte order) */
    long long group_size[compare_group_count] = {};
};

Comparison compare_reports(const Report &a, const Report &b);

/* 1 when B has a failing test or a failure line that A has not, else 0. */
int comparison_exit_status(const Comparison &comparison);

/* Plain text for the console: the group sizes, then every row outside "same" with its
 * differing lines. */
std::string comparison_to_text(const Comparison &comparison);

/* HTML: the fragment (a <div class="suite-compare">, to be placed in a page that carries
 * html_style()) and a whole self-contained page around it. */
std::string comparison_to_html_fragment(const Comparison &comparison);
std::string comparison_to_html(const Comparison &comparison);

} // namespace suite

#endif /* SUITE_COMPARE_H */
