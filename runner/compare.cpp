/*
 * compare.cpp - two runs side by side, and the comparison as text.
 */
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace suite {

namespace {

// Both tables are indexed by the value of CompareGroup, so their order must follow the enum: a
// group added or moved there needs the same change here.
const char *const group_keys[compare_group_count] = { "only_b", "only_a", "both", "same" };
const char *const group_titles[compare_group_count] = { "fails only in B", "fails only in A",
                                                        "fails in both, differently", "same" };

using LineKey = std::tuple<std::string, long long, std::string>;

// Called only for a test that the run holds. A CompareSide that does not pass through here keeps
// present at false.
CompareSide side_of(const TestResult &t)
{
    CompareSide side;
    side.present = true;
    side.verdict = t.verdict;
    side.counts = t.counts;
    side.exit_status = t.exit_status;
    side.exception = t.exception;
    side.duration_s = t.duration_s;
    return side;
}

// An absent side does not count as failing, so a test that fails in the one run holding it lands
// in only_a or only_b, not in both.
bool fails(const CompareSide &side)
{
    return side.present && side.verdict != Verdict::passed;
}

/* The failure lines of `from` that `other` does not match one for one, in their order. */
std::vector<ReportLine> unmatched(const TestResult *from, const TestResult *other)
{
    std::vector<ReportLine> out;
    if (!from)
        return out;
    // Counts how often each failure line occurs in the other run, so that repeats pair off one for
    // one. If `from` has a line three times and `other` twice, the first two use up the count and
    // the third is put out.
    std::map<LineKey, long long> available;
    if (other)
        for (const ReportLine &l : other->lines)
            if (line_kind_is_failure(l.kind))
                available[LineKey(l.file, l.line, l.message)]++;
    for (const ReportLine &l : from->lines)
    {
        // The kind only decides whether a line takes part; it is not in the key, so a failure and
        // a crash with equal file, line and message match.
        if (!line_kind_is_failure(l.kind))
            continue;
        auto it = available.find(LineKey(l.file, l.line, l.message));
        if (it != available.end() && it->second > 0)
            it->second--;
        else
            out.push_back(l);
    }
    return out;
}

CompareRun run_of(const Report &r, const char *label)
{
    CompareRun run;
    run.label = label;
    run.runner_version = r.runner_version;
    run.platform = r.platform;
    run.os_version = r.os_version;
    run.machine = r.machine;
    run.started = r.started;
    run.duration_s = r.duration_s;
    run.totals = report_totals(r);
    return run;
}

// A side without counts gives -1, which differs from a real count of zero when compare_reports
// compares the two sides.
long long failures_of(const CompareSide &side)
{
    return side.counts ? side.counts->failures : -1;
}

void append_side(std::string &out, const CompareSide &side)
{
    // Large enough for the four numbers at their longest: 20 characters each and 36 of fixed text
    // make 116, plus the terminator.
    char buf[160];
    if (!side.present)
    {
        out += "(not run)";
        return;
    }
    out += verdict_name(side.verdict);
    if (side.counts)
    {
        snprintf(buf, sizeof(buf), " %lld checks, %lld failures, %lld todo, %lld skipped", side.counts->executed,
                 side.counts->failures, side.counts->todo, side.counts->skipped);
        out += buf;
    }
    if (side.exception)
        out += console_text(" " + side.exception->code +
                            (side.exception->name.empty() ? "" : " " + side.exception->name));
}

void append_line(std::string &out, const char *prefix, const ReportLine &l)
{
    out += prefix;
    out += console_text(l.file + ":" + std::to_string(l.line) + ": " + l.message) + "\n";
}

} // namespace

const char *compare_group_key(CompareGroup group)
{
    return group_keys[static_cast<int>(group)];
}

const char *compare_group_title(CompareGroup group)
{
    return group_titles[static_cast<int>(group)];
}

Comparison compare_reports(const Report &a, const Report &b)
{
    Comparison c;
    c.a = run_of(a, "A");
    c.b = run_of(b, "B");

    /* every test of either run once; the first entry of a name wins if a report repeats it */
    std::map<std::pair<std::string, std::string>, std::pair<const TestResult *, const TestResult *>> tests;
    for (const TestResult &t : a.tests)
        tests.emplace(std::make_pair(t.program, t.test), std::make_pair(&t, nullptr));
    for (const TestResult &t : b.tests)
    {
        // A test that only B holds gets a new entry here with both pointers null, so its A side
        // stays null. The pointers lead into the tests of a and b, which must stay unchanged until
        // the rows are built.
        auto &entry = tests[std::make_pair(t.program, t.test)];
        if (!entry.second)
            entry.second = &t;
    }

    for (const auto &[name, pair] : tests)
    {
        CompareRow row;
        row.program = name.first;
        row.test = name.second;
        if (pair.first)
            row.a = side_of(*pair.first);
        if (pair.second)
            row.b = side_of(*pair.second);
        // The same function runs in both directions; with a null first argument it gives no lines,
        // with a null second one every failure line.
        row.only_in_a = unmatched(pair.first, pair.second);
        row.only_in_b = unmatched(pair.second, pair.first);

        const bool fails_a = fails(row.a), fails_b = fails(row.b);
        // The tests go from one-sided failures to shared ones. Failing on both sides is not enough
        // for `both`: something must differ. Equal verdicts and lines with 3 failures against 5
        // still differ through failures_of; if that matches too, the row is `same`.
        if (fails_b && !fails_a)
            row.group = CompareGroup::only_b;
        else if (fails_a && !fails_b)
            row.group = CompareGroup::only_a;
        else if (fails_a && fails_b &&
                 (row.a.verdict != row.b.verdict || !row.only_in_a.empty() || !row.only_in_b.empty() ||
                  failures_of(row.a) != failures_of(row.b)))
            row.group = CompareGroup::both;
        else
            row.group = CompareGroup::same;
        // Must come before the push, which moves the row away.
        c.group_size[static_cast<int>(row.group)]++;
        c.rows.push_back(std::move(row));
    }
    /* the map gave program and test order; stable_sort keeps it inside each group */
    std::stable_sort(c.rows.begin(), c.rows.end(),
                     [](const CompareRow &x, const CompareRow &y) { return x.group < y.group; });
    return c;
}

int comparison_exit_status(const Comparison &comparison)
{
    // Looks at more than the group: a test failing in both runs still gives 1 when B has a new
    // failure line. One that differs only in its counts, or only by lines that B lacks, does not.
    for (const CompareRow &row : comparison.rows)
        if (row.group == CompareGroup::only_b || !row.only_in_b.empty())
            return 1;
    return 0;
}

std::string comparison_to_text(const Comparison &c)
{
    std::string out;
    for (const CompareRun *run : { &c.a, &c.b })
        out += run->label + ": " +
               console_text(run->platform + " " + run->os_version + " on " + run->machine + ", " + run->started) +
               ", " + std::to_string(run->totals.tests) + " tests\n";
    out += "\n";
    for (int g = 0; g < compare_group_count; g++)
        out += std::string(group_titles[g]) + ": " + std::to_string(c.group_size[g]) + "\n";

    // No group has the value -1, so the first row shown always prints its group's heading.
    int current = -1;
    for (const CompareRow &row : c.rows)
    {
        // Stopping here relies on the rows being sorted by group and on `same` being the last
        // group; in another order, rows that differ would be dropped.
        if (row.group == CompareGroup::same)
            break;
        if (static_cast<int>(row.group) != current)
        {
            current = static_cast<int>(row.group);
            out += std::string("\n== ") + group_titles[current] + " ==\n";
        }
        out += console_text(row.program + " " + row.test) + "\n  A: ";
        append_side(out, row.a);
        out += "\n  B: ";
        append_side(out, row.b);
        out += "\n";
        for (const ReportLine &l : row.only_in_a)
            append_line(out, "  only in A: ", l);
        for (const ReportLine &l : row.only_in_b)
            append_line(out, "  only in B: ", l);
    }
    return out;
}

} // namespace suite
