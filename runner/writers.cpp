/*
 * writers.cpp - the run report as JUnit XML and as an HTML page, and the comparison as HTML.
 * Every text that comes from a report is escaped; the pages need no external file or script
 * (rows open with <details>).
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "compare.h"
#include "json.h"
#include "report.h"

namespace suite {

namespace {

// Three decimals and no unit, for the time attributes of the XML: 0.42 gives 0.420.
std::string seconds(double s)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%.3f", s);
    return buf;
}

// For readers of the page: one decimal and the unit, so 0.42 gives "0.4 s".
std::string seconds_short(double s)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%.1f s", s);
    return buf;
}

/* XML 1.0 takes the same escaped text as HTML (see html_escape). */
std::string xml_escape(std::string_view raw)
{
    return html_escape(raw);
}

// Leaves out the kind of the line and escapes nothing; callers escape the result when they put it
// into markup.
std::string line_text(const ReportLine &l)
{
    return l.file + ":" + std::to_string(l.line) + ": " + l.message;
}

// Just the code when no name is known for it. Not escaped here either.
std::string exception_text(const ExceptionInfo &e)
{
    return e.name.empty() ? e.code : e.code + " " + e.name;
}

/* The junit <failure>/<error>/<skipped> of one test, or nothing for a plain pass. */
void junit_outcome(std::string &out, const TestResult &t)
{
    // The failure lines become the body of the element for the four verdicts other than passed.
    // They are collected raw and escaped once as a whole.
    std::string lines;
    for (const ReportLine &l : t.lines)
        if (line_kind_is_failure(l.kind))
            lines += line_text(l) + "\n";
    // A test without a summary has no counts, so the number falls back to 0.
    const long long failures = t.counts ? t.counts->failures : 0;
    switch (t.verdict)
    {
    case Verdict::passed:
        // A pass in which nothing was checked and something was skipped is shown as skipped. The
        // condition must stay the same as in the skipped lambda of report_to_junit, or the totals
        // there would not fit the elements written here. A pass with checks and skips adds
        // nothing.
        if (t.counts && t.counts->executed == 0 && t.counts->skipped > 0)
        {
            std::string reasons;
            for (const ReportLine &l : t.lines)
                if (l.kind == LineKind::skip)
                    reasons += (reasons.empty() ? "" : "; ") + l.message;
            out += "      <skipped message=\"" + xml_escape(reasons.empty() ? "skipped" : reasons) + "\"/>\n";
        }
        return;
    case Verdict::failed:
        // The number comes from the summary and not from the lines in the body, which can be
        // fewer.
        out += "      <failure type=\"failed\" message=\"" + std::to_string(failures) +
               (failures == 1 ? " failure" : " failures") + "\">" + xml_escape(lines) + "</failure>\n";
        return;
    case Verdict::crashed:
    {
        std::string message = "crashed";
        if (t.exception)
            message += ": " + exception_text(*t.exception);
        out += "      <error type=\"crashed\" message=\"" + xml_escape(message) + "\">" + xml_escape(lines) +
               "</error>\n";
        return;
    }
    case Verdict::hung:
        out += "      <error type=\"hung\" message=\"ended at the time-out\">" + xml_escape(lines) + "</error>\n";
        return;
    case Verdict::broken:
        // Whether counts exist tells the two causes apart: with a summary it was the exit status
        // that did not fit, otherwise the summary is missing.
        out += "      <error type=\"broken\" message=\"" +
               std::string(t.counts ? "the summary line disagrees with the exit status" : "no summary line") +
               "\">" + xml_escape(lines) + "</error>\n";
        return;
    }
}

// The v- classes are put together from verdict_name elsewhere in this code, so renaming a verdict
// means changing its rule here too. The text goes into the style element unescaped.
const char style[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "th,td{border:1px solid #ccc;padding:0.2em 0.6em;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}"
    "pre{white-space:pre-wrap;margin:0.3em 0;font-size:0.9em}"
    "summary{cursor:pointer}"
    ".v-passed{background:#e3f6e3}.v-failed{background:#fbe3e3}.v-crashed{background:#f6d0f0}"
    ".v-hung{background:#fff0c8}.v-broken{background:#e6e0f8}.v-absent{background:#f4f4f4;color:#777}"
    ".left{color:#a40;font-weight:bold}"
    ".only-a{color:#06c}.only-b{color:#c00}";

// Takes a plain title, which it escapes, and a body that is finished markup and goes in as it is.
std::string page(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + html_escape(title) +
           "</title>\n<style>" + style + "</style>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

// The text is taken as markup, because some cells hold tags of their own; callers escape report
// texts first. Without css the cell gets no class attribute.
std::string cell(const std::string &text, const char *css = nullptr)
{
    return std::string(css ? "<td class=\"" : "<td") + (css ? std::string(css) + "\">" : ">") + text + "</td>";
}

std::string number_cell(long long n)
{
    return cell(std::to_string(n), "n");
}

std::string counts_cells(const std::optional<Counts> &counts)
{
    if (!counts)
        return "<td colspan=\"4\">no summary</td>";
    return number_cell(counts->executed) + number_cell(counts->failures) + number_cell(counts->todo) +
           number_cell(counts->skipped);
}

// Fills five columns whether or not the test ran on this side: the verdict and the four counts.
std::string side_cells(const CompareSide &side)
{
    if (!side.present)
        return "<td class=\"v-absent\">not run</td><td colspan=\"4\" class=\"v-absent\"></td>";
    // Kept apart from the shown text, because the class needs the bare verdict while the text may
    // go on with the exception.
    std::string verdict = verdict_name(side.verdict);
    std::string text = verdict;
    if (side.exception)
        text += " " + exception_text(*side.exception);
    return cell(html_escape(text), ("v-" + verdict).c_str()) + counts_cells(side.counts);
}

// One div for each line, and an empty string for no lines. The label goes in unescaped, so it must
// be plain literal text.
std::string lines_list(const std::vector<ReportLine> &lines, const char *css, const char *label)
{
    std::string out;
    for (const ReportLine &l : lines)
        out += std::string("<div class=\"") + css + "\">" + label + " " + html_escape(line_text(l)) + "</div>";
    return out;
}

} // namespace

/* Valid UTF-8, with what neither HTML text nor XML 1.0 can carry (controls other than tab,
 * newline and return; U+FFFE, U+FFFF) as U+FFFD; &#39; for the apostrophe reads in both. */
std::string html_escape(std::string_view raw)
{
    // Comes first, because the loop below goes byte by byte and relies on complete sequences.
    const std::string text = json::valid_utf8(raw);
    std::string out;
    // The extra eighth is only a guess to save reallocations; the string grows when there is more
    // to escape.
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); i++)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The continue goes on with the next byte of the loop. An ampersand is replaced wherever
        // it stands, so text must be escaped only once: "&lt;" given in comes out as "&amp;lt;".
        switch (c)
        {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&#39;"; continue;
        default: break;
        }
        // Bytes of 0x80 and above are not controls here and are copied one by one, which leaves
        // characters of several bytes intact.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            out += "\xef\xbf\xbd";
        else if (c == 0xef && i + 2 < text.size() && text[i + 1] == '\xbf' &&
                 (text[i + 2] == '\xbe' || text[i + 2] == '\xbf'))
        {
            out += "\xef\xbf\xbd";
            // U+FFFE and U+FFFF take three bytes, EF BF BE and EF BF BF. The two after the first
            // are skipped here and the loop steps over the first, so one replacement stands for
            // the whole character.
            i += 2;
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

// For plain text output, so the markup characters stay. Unlike html_escape it also replaces tabs
// and line ends, which keeps a text on one line, and the escape byte that begins terminal
// sequences.
std::string console_text(std::string_view raw)
{
    const std::string text = json::valid_utf8(raw);
    std::string out;
    out.reserve(text.size());
    for (const char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            out += "\xef\xbf\xbd";
        else
            out += ch;
    }
    return out;
}

// Gives code outside this file the rules for a page of its own around comparison_to_html_fragment,
// which brings no style with it.
const char *html_style()
{
    return style;
}

// Writes one testsuites element with a testsuite for each program and a testcase for each test.
// The totals are attributes of the opening tags, so they are counted before the tests are written.
std::string report_to_junit(const Report &report)
{
    const Totals totals = report_totals(report);
    // JUnit keeps failures and errors apart: failed checks are failures, while crashed, hung and
    // broken tests are errors. by_verdict is indexed by the value of the enum.
    auto errors = [](const Totals &t) {
        return t.by_verdict[static_cast<int>(Verdict::crashed)] + t.by_verdict[static_cast<int>(Verdict::hung)] +
               t.by_verdict[static_cast<int>(Verdict::broken)];
    };
    auto skipped = [](const TestResult &t) {
        return t.verdict == Verdict::passed && t.counts && t.counts->executed == 0 && t.counts->skipped > 0;
    };
    /* the stamp without its zone letter, the form the common schema has */
    std::string stamp = report.started;
    // The test for empty is needed, as back must not be called on an empty string.
    if (!stamp.empty() && stamp.back() == 'Z')
        stamp.pop_back();

    long long all_skipped = 0;
    // The lambda returns a bool, which adds 0 or 1.
    for (const TestResult &t : report.tests)
        all_skipped += skipped(t);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites name=\"vantrel-suite\" tests=\"" + std::to_string(totals.tests) + "\" failures=\"" +
           std::to_string(totals.by_verdict[static_cast<int>(Verdict::failed)]) + "\" errors=\"" +
           std::to_string(errors(totals)) + "\" skipped=\"" + std::to_string(all_skipped) + "\" time=\"" +
           seconds(report.duration_s) + "\">\n";

    /* one suite per program, in the order the programs first appear */
    std::vector<std::string> programs;
    // A linear search keeps the order, and a program whose tests are not next to each other still
    // gets a single suite.
    for (const TestResult &t : report.tests)
        if (std::find(programs.begin(), programs.end(), t.program) == programs.end())
            programs.push_back(t.program);
    for (const std::string &program : programs)
    {
        // A report with only the tests of this program lets report_totals do the counting. Its
        // other fields stay unset, so the machine, platform and version below come from the whole
        // report.
        Report part;
        for (const TestResult &t : report.tests)
            if (t.program == program)
                part.tests.push_back(t);
        const Totals pt = report_totals(part);
        long long part_skipped = 0;
        for (const TestResult &t : part.tests)
            part_skipped += skipped(t);
        out += "  <testsuite name=\"" + xml_escape(program) + "\" tests=\"" + std::to_string(pt.tests) +
               "\" failures=\"" + std::to_string(pt.by_verdict[static_cast<int>(Verdict::failed)]) +
               "\" errors=\"" + std::to_string(errors(pt)) + "\" skipped=\"" + std::to_string(part_skipped) +
               "\" time=\"" + seconds(pt.duration_s) + "\" timestamp=\"" + xml_escape(stamp) + "\" hostname=\"" +
               xml_escape(report.machine) + "\">\n";
        out += "    <properties>\n";
        out += "      <property name=\"platform\" value=\"" + xml_escape(report.platform) + "\"/>\n";
        out += "      <property name=\"os_version\" value=\"" + xml_escape(report.os_version) + "\"/>\n";
        out += "      <property name=\"runner_version\" value=\"" + xml_escape(report.runner_version) + "\"/>\n";
        out += "    </properties>\n";
        for (const TestResult &t : part.tests)
        {
            out += "    <testcase name=\"" + xml_escape(t.test) + "\" classname=\"" + xml_escape(t.program) +
                   "\" time=\"" + seconds(t.duration_s) + "\">\n";
            // The outcome stands before system-out and system-err, the order the common schema
            // expects.
            junit_outcome(out, t);
            out += "      <system-out>" + xml_escape(t.output) + "</system-out>\n";
            // Left files do not change the outcome of the test; they are only listed, one name to
            // a line.
            if (!t.left_files.empty())
            {
                std::string left = "left files in the working folder:\n";
                for (const std::string &name : t.left_files)
                    left += name + "\n";
                out += "      <system-err>" + xml_escape(left) + "</system-err>\n";
            }
            out += "    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    out += "</testsuites>\n";
    return out;
}

// Builds a line about the run, a table of totals and a table with one row for each test, whose
// name opens to show its details.
std::string report_to_html(const Report &report)
{
    const Totals totals = report_totals(report);
    std::string body = "<h1>Suite run: " + html_escape(report.platform) + " " + html_escape(report.os_version) +
                       "</h1>\n<p>Machine " + html_escape(report.machine) + ", started " +
                       html_escape(report.started) + ", " + seconds_short(report.duration_s) + ", runner " +
                       html_escape(report.runner_version) + ".</p>\n";

    body += "<table class=\"totals\">\n<tr><th>tests</th>";
    // The heading and the numbers below run over the same range of verdicts, so the columns agree
    // and a further verdict within verdict_count gets its own.
    for (int v = 0; v < verdict_count; v++)
        body += std::string("<th class=\"v-") + verdict_name(static_cast<Verdict>(v)) + "\">" +
                verdict_name(static_cast<Verdict>(v)) + "</th>";
    body += "<th>left files</th><th>checks</th><th>failures</th><th>todo</th><th>skipped</th><th>time</th></tr>\n<tr>" +
            number_cell(totals.tests);
    for (int v = 0; v < verdict_count; v++)
        body += number_cell(totals.by_verdict[v]);
    // The order must follow the headings written above. The time is the one from the totals, while
    // the paragraph at the top shows that of the report.
    body += number_cell(totals.with_left_files) + number_cell(totals.checks) + number_cell(totals.failures) +
            number_cell(totals.todo) + number_cell(totals.skipped) + cell(seconds_short(totals.duration_s), "n") +
            "</tr>\n</table>\n";

    body += "<table class=\"tests\">\n<tr><th>program</th><th>test</th><th>verdict</th><th>checks</th>"
            "<th>failures</th><th>todo</th><th>skipped</th><th>time</th></tr>\n";
    for (const TestResult &t : report.tests)
    {
        const std::string verdict = verdict_name(t.verdict);
        // A copy for display that may gain the exception; the bare verdict is still needed for the
        // class of the row.
        std::string verdict_text = verdict;
        if (t.exception)
            verdict_text += " " + exception_text(*t.exception);
        std::string details = "<details><summary>" + html_escape(t.test) + "</summary>";
        if (!t.left_files.empty())
        {
            details += "<div class=\"left\">left files:";
            for (const std::string &name : t.left_files)
                details += " " + html_escape(name);
            details += "</div>";
        }
        details += "<div>exit status " + std::to_string(t.exit_status) + "</div>";
        /* the failure lines first, then the whole output */
        std::string failures;
        for (const ReportLine &l : t.lines)
            if (line_kind_is_failure(l.kind))
                failures += "<li>" + html_escape(line_text(l)) + "</li>";
        if (!failures.empty())
            details += "<ul class=\"failures\">" + failures + "</ul>";
        details += "<pre>" + html_escape(t.output) + "</pre></details>";
        // The mark for left files is markup, so it is added after the verdict text has been
        // escaped.
        body += "<tr class=\"v-" + verdict + "\">" + cell(html_escape(t.program)) + cell(details) +
                cell(html_escape(verdict_text) + (t.left_files.empty() ? "" : " <span class=\"left\">left files</span>"),
                     "verdict") +
                counts_cells(t.counts) + cell(seconds_short(t.duration_s), "n") + "</tr>\n";
    }
    body += "</table>\n";
    return page("Suite run " + report.platform + " " + report.started, body);
}

// Returns a div without head or style, so that it can be placed inside another page.
std::string comparison_to_html_fragment(const Comparison &c)
{
    std::string out = "<div class=\"suite-compare\">\n<table class=\"runs\">\n"
                      "<tr><th></th><th>platform</th><th>OS version</th><th>machine</th><th>started</th>"
                      "<th>tests</th><th>checks</th><th>failures</th></tr>\n";
    for (const CompareRun *run : { &c.a, &c.b })
        out += "<tr>" + cell(html_escape(run->label)) + cell(html_escape(run->platform)) +
               cell(html_escape(run->os_version)) + cell(html_escape(run->machine)) + cell(html_escape(run->started)) +
               number_cell(run->totals.tests) + number_cell(run->totals.checks) + number_cell(run->totals.failures) +
               "</tr>\n";
    out += "</table>\n";

    // A group without rows keeps its heading with (0) and its id, so links to it still work; only
    // the table is left out.
    for (int g = 0; g < compare_group_count; g++)
    {
        const CompareGroup group = static_cast<CompareGroup>(g);
        out += std::string("<h2 id=\"") + compare_group_key(group) + "\">" + compare_group_title(group) + " (" +
               std::to_string(c.group_size[g]) + ")</h2>\n";
        if (!c.group_size[g])
            continue;
        out += std::string("<table class=\"group ") + compare_group_key(group) +
               "\">\n<tr><th>program</th><th>test</th><th>A</th><th>checks</th><th>failures</th><th>todo</th>"
               "<th>skipped</th><th>B</th><th>checks</th><th>failures</th><th>todo</th><th>skipped</th>"
               "<th>differing lines</th></tr>\n";
        // Goes through the rows again for each group, which keeps their order from the comparison
        // within it.
        for (const CompareRow &row : c.rows)
        {
            if (row.group != group)
                continue;
            // Two names, five cells for each side and the differing lines make the 13 columns of
            // the heading.
            out += "<tr>" + cell(html_escape(row.program)) + cell(html_escape(row.test)) + side_cells(row.a) +
                   side_cells(row.b) +
                   cell(lines_list(row.only_in_a, "only-a", "only in A:") +
                        lines_list(row.only_in_b, "only-b", "only in B:")) +
                   "</tr>\n";
        }
        out += "</table>\n";
    }
    out += "</div>\n";
    return out;
}

std::string comparison_to_html(const Comparison &c)
{
    // The title is passed raw because page escapes it; the heading goes into the body and has to
    // be escaped here.
    return page("Suite comparison: " + c.a.platform + " / " + c.b.platform,
                "<h1>Comparison: A " + html_escape(c.a.platform + " " + c.a.os_version) + ", B " +
                    html_escape(c.b.platform + " " + c.b.os_version) + "</h1>\n" + comparison_to_html_fragment(c));
}

} // namespace suite
