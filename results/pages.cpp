// HTML of the service's pages: plain tables, one stylesheet, no scripts.
#include "pages.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace results {
namespace {

// The format must take exactly one double. The default keeps one decimal, so 12.34 becomes "12.3";
// text beyond 31 characters is cut off.
std::string number(double value, const char *format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Turns a JSON value into plain text for display. Strings are taken out first because dump() would
// put quotes around them, null becomes empty text, and floating-point numbers get one decimal;
// integers and booleans print as JSON writes them. The result is not HTML yet, so callers escape
// it.
std::string text_of(const json &value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    if (value.is_number_float())
        return number(value.get<double>());
    return value.dump();
}

std::string escape(const std::string &text) { return suite::html_escape(text); }

std::string text_cell(const std::string &text) { return "<td>" + escape(text) + "</td>"; }

std::string cell(const json &value) { return "<td>" + escape(text_of(value)) + "</td>"; }

// An empty verdict stands for a test without a result in that run. Otherwise the verdict is both
// the text and part of the class: "failed" gives the classes "verdict v-failed", so renaming a
// verdict also changes which style rules match.
std::string verdict_cell(const std::string &verdict) {
    if (verdict.empty())
        return "<td class=\"verdict none\">not run</td>";
    return "<td class=\"verdict v-" + escape(verdict) + "\">" + escape(verdict) + "</td>";
}

// The id must be a JSON number, as the conversion throws on null or a string. Its digits need no
// escaping: 7 links to /runs/7 and shows as #7.
std::string run_link(const json &id) {
    std::string n = std::to_string(id.get<int64_t>());
    return "<a href=\"/runs/" + n + "\">#" + n + "</a>";
}

// The names are encoded twice for the address: first for the URL, so that a slash inside a name
// becomes %2F and does not start another path segment, then for the HTML attribute around it. The
// visible text needs the HTML escaping alone.
std::string test_link(const std::string &program, const std::string &test) {
    return "<a href=\"/tests/" + escape(httplib::detail::encode_query_param(program)) + "/" +
           escape(httplib::detail::encode_query_param(test)) + "\">" + escape(test) + "</a>";
}

// The title is plain text and is escaped here, so a caller that escaped it first would show the
// entities to the reader. The body goes in as it stands and must already be finished HTML.
std::string layout(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escape(title) +
           "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>\n"
           "<nav><a href=\"/\">Runs</a> <a href=\"/matrix\">Matrix</a></nav>\n<h1>" +
           escape(title) + "</h1>\n" + body + "</body></html>\n";
}

// These headings must match the cells of run_row by position. The five verdict headings are
// written out by hand, while the cells follow the numeric order of suite::Verdict, so a change to
// that enumeration has to be made here too.
const char run_header[] =
    "<tr><th>Run</th><th>Submitted (UTC)</th><th>Machine</th><th>Runner</th><th>Tests</th>"
    "<th>passed</th><th>failed</th><th>crashed</th><th>hung</th><th>broken</th>"
    "<th>Checks</th><th>Failures</th><th>Todo</th><th>Skipped</th></tr>\n";

// The run is const, so indexing it cannot add a missing key: the caller must supply each key read
// here.
std::string run_row(const json &run) {
    std::string row = "<tr><td>" + run_link(run["id"]) + "</td>" + cell(run["submitted"]) + cell(run["machine"]) +
                      cell(run["runner_version"]) + cell(run["tests"]);
    // The verdict's name is the key of its count as well as the suffix of the cell's class, so the
    // run needs a number under each name, zero included. A zero gets a plain cell, which leaves
    // the verdict classes to counts that are not zero.
    for (int v = 0; v < suite::verdict_count; ++v) {
        const std::string verdict = suite::verdict_name(suite::Verdict(v));
        int64_t n = run["verdicts"][verdict].get<int64_t>();
        row += n ? "<td class=\"v-" + verdict + "\">" + std::to_string(n) + "</td>" : "<td>0</td>";
    }
    return row + cell(run["checks"]) + cell(run["failures"]) + cell(run["todo"]) + cell(run["skipped"]) + "</tr>\n";
}

// Failing verdicts first, in the order a reader looks for them.
int verdict_rank(suite::Verdict verdict) {
    // Only the order of these numbers matters. A verdict without a case of its own shares the last
    // place with the passed tests.
    switch (verdict) {
    case suite::Verdict::crashed: return 0;
    case suite::Verdict::hung: return 1;
    case suite::Verdict::broken: return 2;
    case suite::Verdict::failed: return 3;
    default: return 4;
    }
}

std::string counts_cells(const std::optional<suite::Counts> &counts) {
    if (!counts)
        return "<td colspan=\"4\">no summary</td>";
    return text_cell(std::to_string(counts->executed)) + text_cell(std::to_string(counts->failures)) +
           text_cell(std::to_string(counts->todo)) + text_cell(std::to_string(counts->skipped));
}

// The exception, the left files and the report lines appear only when the test has them; the
// output block is written even when the output is empty.
std::string test_details(const suite::TestResult &test) {
    std::string body;
    if (test.exception)
        body += "<p>Exception " + escape(test.exception->code) + " " + escape(test.exception->name) + "</p>";
    if (!test.left_files.empty()) {
        body += "<p>Left files:</p><ul>";
        for (const std::string &file : test.left_files)
            body += "<li>" + escape(file) + "</li>";
        body += "</ul>";
    }
    if (!test.lines.empty()) {
        body += "<table class=\"lines\"><tr><th>Location</th><th>Kind</th><th>Message</th></tr>";
        for (const suite::ReportLine &line : test.lines)
            body += "<tr>" + text_cell(line.file + ":" + std::to_string(line.line)) +
                    text_cell(suite::line_kind_name(line.kind)) + text_cell(line.message) + "</tr>";
        body += "</table>";
    }
    return body + "<pre class=\"output\">" + escape(test.output) + "</pre>";
}

}  // namespace

// The suite's own colours and tables, and what only the service's pages have.
std::string stylesheet() {
    // The suite's rules come first, so where a rule below has the same specificity, the later one
    // wins.
    return std::string(suite::html_style()) +
           "\nnav a { margin-right: 1em; }\n"
           ".none { color: #999; }\n"
           ".matrix td.verdict { text-align: center; }\n"
           "pre.output { max-height: 30em; overflow: auto; background: #f6f6f6; padding: 0.5em; }\n"
           "form label { margin-right: 1em; }\n";
}

std::string index_page(const json &runs) {
    // Groups by platform string and reported OS version, in the order of their latest run.
    std::vector<std::pair<std::string, std::string>> order;
    // The map gathers the rows of each group but sorts by key, so the vector beside it remembers
    // the order in which groups first appear. Runs on platforms B, A, B give the tables B, with
    // two rows, and then A. Having the latest run first therefore depends on the order of the
    // incoming array.
    std::map<std::pair<std::string, std::string>, std::string> tables;
    for (const json &run : runs) {
        auto key = std::make_pair(run["platform"].get<std::string>(), run["os_version"].get<std::string>());
        // This test must come before the += below, which creates the entry: afterwards the key
        // would always be found and no group would be listed.
        if (!tables.count(key))
            order.push_back(key);
        tables[key] += run_row(run);
    }
    std::string body;
    if (order.empty())
        body += "<p>No run has been submitted yet.</p>";
    for (const auto &key : order)
        body += "<h2>" + escape(key.first) + " " + escape(key.second) + "</h2>\n<table class=\"runs\">" + run_header +
                tables[key] + "</table>\n";
    body += "<form action=\"/compare\" method=\"get\"><label>Run A <input name=\"a\" size=\"6\"></label>"
            "<label>Run B <input name=\"b\" size=\"6\"></label><button>Compare</button></form>\n";
    return layout("Latest runs", body);
}

// The stored run supplies the summary row, the submitter and the links, the report supplies the
// single tests. Both must describe the same run, as nothing here compares them.
std::string run_page(const json &run, const suite::Report &report) {
    std::string body = "<table class=\"runs\">" + std::string(run_header) + run_row(run) + "</table>\n";
    body += "<p>Platform " + escape(report.platform) + ", OS version " + escape(report.os_version) + ", started " +
            escape(report.started) + " (machine's clock), " + number(report.duration_s) + " s, submitted by " +
            escape(text_of(run["submitter"])) + ".</p>\n";
    // A null means there is no earlier run to compare with, and the link is left out. The earlier
    // run becomes side A: for run 12 after run 9 the query is a=9 and b=12.
    if (!run["previous_run"].is_null()) {
        std::string previous = std::to_string(run["previous_run"].get<int64_t>());
        body += "<p><a href=\"/compare?a=" + previous + "&amp;b=" + std::to_string(run["id"].get<int64_t>()) +
                "\">Compare with the machine's run before (#" + previous + ")</a></p>\n";
    }
    // Pointers are sorted instead of the results, which leaves the report unchanged and avoids
    // copying each test's output. They stay valid because the report outlives this call.
    std::vector<const suite::TestResult *> tests;
    for (const suite::TestResult &test : report.tests)
        tests.push_back(&test);
    // The sort is stable, so tests of equal rank keep the report's order: passed P, failed F,
    // crashed C, failed G come out as C, F, G, P.
    std::stable_sort(tests.begin(), tests.end(), [](const suite::TestResult *a, const suite::TestResult *b) {
        return verdict_rank(a->verdict) < verdict_rank(b->verdict);
    });
    body += "<table class=\"tests\"><tr><th>Program</th><th>Test</th><th>Verdict</th><th>Exit</th><th>Checks</th>"
            "<th>Failures</th><th>Todo</th><th>Skipped</th><th>Time (s)</th><th>Lines and output</th></tr>\n";
    for (const suite::TestResult *t : tests) {
        // The cells must add up to the ten headings above; counts_cells accounts for four of them
        // in either of its forms.
        body += "<tr>" + text_cell(t->program) + "<td>" + test_link(t->program, t->test) + "</td>" +
                verdict_cell(suite::verdict_name(t->verdict)) + text_cell(std::to_string(t->exit_status)) +
                counts_cells(t->counts) + text_cell(number(t->duration_s)) + "<td><details><summary>" +
                std::to_string(t->lines.size()) + (t->lines.size() == 1 ? " line" : " lines") + "</summary>" +
                test_details(*t) + "</details></td></tr>\n";
    }
    body += "</table>\n";
    return layout("Run #" + std::to_string(run["id"].get<int64_t>()) + " on " + report.machine, body);
}

std::string matrix_page(const json &matrix, const json &choices) {
    std::string body = "<form action=\"/matrix\" method=\"get\">";
    // The filter's name serves as label, as form field and as key of the current choice in the
    // matrix; with an "s" added it is the key of the list of choices, such as "programs".
    for (const char *filter : {"program", "platform"}) {
        std::string chosen = matrix[filter].get<std::string>();
        body += "<label>" + std::string(filter) + " <select name=\"" + filter + "\"><option value=\"\">all</option>";
        // When the chosen value is empty or not in the list, no option is marked, and the browser
        // shows the first one, "all".
        for (const json &choice : choices[std::string(filter) + "s"]) {
            std::string value = choice.get<std::string>();
            body += "<option value=\"" + escape(value) + "\"" + (value == chosen ? " selected" : "") + ">" +
                    escape(value) + "</option>";
        }
        body += "</select></label>";
    }
    body += "<button>Show</button></form>\n<table class=\"matrix\"><tr><th>Program</th><th>Test</th>";
    for (const json &machine : matrix["machines"])
        body += "<th>" + escape(text_of(machine["machine"])) + "<br>" + escape(text_of(machine["platform"])) + " " +
                escape(text_of(machine["os_version"])) + "<br>" + run_link(machine["run"]) + "</th>";
    body += "</tr>\n";
    // Verdicts are matched to the machine columns by position alone, so each row needs one entry
    // per machine in the same order, with null where the test did not run. text_of turns that null
    // into the empty text that verdict_cell shows as "not run".
    for (const json &row : matrix["tests"]) {
        std::string program = row["program"].get<std::string>();
        body += "<tr>" + cell(row["program"]) + "<td>" + test_link(program, row["test"].get<std::string>()) + "</td>";
        for (const json &verdict : row["verdicts"])
            body += verdict_cell(text_of(verdict));
        body += "</tr>\n";
    }
    body += "</table>\n";
    if (matrix["machines"].empty())
        body += "<p>No run matches.</p>";
    return layout("Matrix", body);
}

std::string test_page(const json &history) {
    std::string program = history["program"].get<std::string>(), test = history["test"].get<std::string>();
    std::string body = "<h2>Last change, per machine</h2>\n<table class=\"changes\"><tr><th>Machine</th>"
                       "<th>Platform</th><th>Verdict</th><th>Since run</th><th>Since (UTC)</th>"
                       "<th>Latest run</th></tr>\n";
    // When changed is false, the verdict has no earlier, different one to date it from, so the run
    // it is counted from is marked as the first. The verdict has to be a string here: unlike in
    // the matrix, a null would throw.
    for (const json &machine : history["machines"])
        body += "<tr>" + cell(machine["machine"]) + cell(machine["platform"]) +
                verdict_cell(machine["verdict"].get<std::string>()) + "<td>" + run_link(machine["since_run"]) +
                (machine["changed"].get<bool>() ? "" : " (first run)") + "</td>" + cell(machine["since"]) + "<td>" +
                run_link(machine["latest_run"]) + "</td></tr>\n";
    body += "</table>\n<h2>History</h2>\n<table class=\"history\"><tr><th>Run</th><th>Submitted (UTC)</th>"
            "<th>Machine</th><th>Platform</th><th>OS version</th><th>Runner</th><th>Verdict</th><th>Checks</th>"
            "<th>Failures</th><th>Todo</th><th>Skipped</th><th>Time (s)</th></tr>\n";
    // Null counts leave their cells empty, since cell prints null as no text.
    for (const json &entry : history["history"])
        body += "<tr><td>" + run_link(entry["run"]) + "</td>" + cell(entry["submitted"]) + cell(entry["machine"]) +
                cell(entry["platform"]) + cell(entry["os_version"]) + cell(entry["runner_version"]) +
                verdict_cell(entry["verdict"].get<std::string>()) + cell(entry["executed"]) + cell(entry["failures"]) +
                cell(entry["todo"]) + cell(entry["skipped"]) + cell(entry["duration_s"]) + "</tr>\n";
    body += "</table>\n";
    if (history["history"].empty())
        body += "<p>No run has this test.</p>";
    return layout(program + " " + test, body);
}

// The comparison's HTML is inserted as it stands. The two runs must be given in the same order as
// the comparison was made, because only this paragraph and the title tell the reader which run is
// A and which is B.
std::string compare_page(const json &run_a, const json &run_b, const suite::Comparison &comparison) {
    std::string body = "<p>A is run " + run_link(run_a["id"]) + ", submitted " + escape(text_of(run_a["submitted"])) +
                       "; B is run " + run_link(run_b["id"]) + ", submitted " + escape(text_of(run_b["submitted"])) +
                       ".</p>\n" + suite::comparison_to_html_fragment(comparison);
    return layout("Run #" + std::to_string(run_a["id"].get<int64_t>()) + " against run #" +
                      std::to_string(run_b["id"].get<int64_t>()),
                  body);
}

// Both arguments are plain text: the message is escaped here and the title in layout, so markup in
// either would be shown, not applied.
std::string message_page(const std::string &title, const std::string &message) {
    return layout(title, "<p>" + escape(message) + "</p>\n");
}

}  // namespace results
