// HTML of the service's pages: plain tables, one stylesheet, no scripts.
#include "pages.h"

#include "report_check.h"

#include <httplib.h>

#include <cstdio>
#include <map>

namespace results {
namespace {

std::string number(double value, const char *format = "%.1f") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string text_of(const json &value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "";
    if (value.is_number_float())
        return number(value.get<double>());
    return value.dump();
}

std::string cell(const json &value) { return "<td>" + escape(text_of(value)) + "</td>"; }

std::string verdict_cell(const std::string &verdict) {
    if (verdict.empty())
        return "<td class=\"verdict none\">not run</td>";
    return "<td class=\"verdict v-" + escape(verdict) + "\">" + escape(verdict) + "</td>";
}

std::string run_link(const json &id) {
    std::string n = std::to_string(id.get<int64_t>());
    return "<a href=\"/runs/" + n + "\">#" + n + "</a>";
}

std::string test_link(const std::string &program, const std::string &test) {
    return "<a href=\"/tests/" + escape(httplib::detail::encode_query_param(program)) + "/" +
           escape(httplib::detail::encode_query_param(test)) + "\">" + escape(test) + "</a>";
}

std::string layout(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escape(title) +
           "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>\n"
           "<nav><a href=\"/\">Runs</a> <a href=\"/matrix\">Matrix</a></nav>\n<h1>" +
           escape(title) + "</h1>\n" + body + "</body></html>\n";
}

const char run_header[] =
    "<tr><th>Run</th><th>Submitted (UTC)</th><th>Machine</th><th>Runner</th><th>Tests</th>"
    "<th>passed</th><th>failed</th><th>crashed</th><th>hung</th><th>broken</th>"
    "<th>Checks</th><th>Failures</th><th>Todo</th><th>Skipped</th></tr>\n";

std::string run_row(const json &run) {
    std::string row = "<tr><td>" + run_link(run["id"]) + "</td>" + cell(run["submitted"]) + cell(run["machine"]) +
                      cell(run["runner_version"]) + cell(run["tests"]);
    for (const char *verdict : verdicts) {
        int64_t n = run["verdicts"][verdict].get<int64_t>();
        row += n ? "<td class=\"v-" + std::string(verdict) + "\">" + std::to_string(n) + "</td>" : "<td>0</td>";
    }
    return row + cell(run["checks"]) + cell(run["failures"]) + cell(run["todo"]) + cell(run["skipped"]) + "</tr>\n";
}

// Failing verdicts first, in the order a reader looks for them.
int verdict_rank(const std::string &verdict) {
    static const std::map<std::string, int> rank = {
        {"crashed", 0}, {"hung", 1}, {"broken", 2}, {"failed", 3}, {"passed", 4}};
    auto found = rank.find(verdict);
    return found == rank.end() ? 5 : found->second;
}

std::string counts_cells(const json &counts) {
    std::string cells;
    for (const char *name : {"executed", "failures", "todo", "skipped"})
        cells += counts.is_object() ? cell(counts.value(name, json())) : "<td></td>";
    return cells;
}

std::string test_details(const json &test) {
    std::string body;
    if (test["exception"].is_object())
        body += "<p>Exception " + escape(text_of(test["exception"]["code"])) + " " +
                escape(text_of(test["exception"]["name"])) + "</p>";
    if (!test["left_files"].empty()) {
        body += "<p>Left files:</p><ul>";
        for (const json &file : test["left_files"])
            body += "<li>" + escape(text_of(file)) + "</li>";
        body += "</ul>";
    }
    if (!test["lines"].empty()) {
        body += "<table class=\"lines\"><tr><th>Location</th><th>Kind</th><th>Message</th></tr>";
        for (const json &line : test["lines"])
            body += "<tr><td>" + escape(text_of(line["file"]) + ":" + text_of(line["line"])) + "</td>" +
                    cell(line["kind"]) + cell(line["message"]) + "</tr>";
        body += "</table>";
    }
    return body + "<pre class=\"output\">" + escape(text_of(test["output"])) + "</pre>";
}

}  // namespace

std::string escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

const char stylesheet[] = R"(body { font: 14px/1.4 sans-serif; margin: 1em 2em; color: #222; }
nav a { margin-right: 1em; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #eee; }
.v-passed { background: #c8e6c9; }
.v-failed { background: #ffcdd2; }
.v-crashed { background: #e57373; }
.v-hung { background: #ffe0b2; }
.v-broken { background: #d1c4e9; }
.none { color: #999; }
.matrix td.verdict { text-align: center; }
pre.output { max-height: 30em; overflow: auto; background: #f6f6f6; padding: 0.5em; }
details summary { cursor: pointer; }
form label { margin-right: 1em; }
)";

std::string index_page(const json &runs) {
    // Groups by platform string and reported OS version, in the order of their latest run.
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::pair<std::string, std::string>, std::string> tables;
    for (const json &run : runs) {
        auto key = std::make_pair(run["platform"].get<std::string>(), run["os_version"].get<std::string>());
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

std::string run_page(const json &data) {
    const json &run = data["run"];
    const json &report = data["report"];
    std::string body = "<table class=\"runs\">" + std::string(run_header) + run_row(run) + "</table>\n";
    body += "<p>Platform " + escape(text_of(run["platform"])) + ", OS version " + escape(text_of(run["os_version"])) +
            ", started " + escape(text_of(run["started"])) + " (machine's clock), " +
            number(run["duration_s"].get<double>()) + " s, submitted by " + escape(text_of(run["submitter"])) + ".</p>\n";
    std::vector<const json *> tests;
    for (const json &test : report["tests"])
        tests.push_back(&test);
    std::stable_sort(tests.begin(), tests.end(), [](const json *a, const json *b) {
        return verdict_rank((*a)["verdict"].get<std::string>()) < verdict_rank((*b)["verdict"].get<std::string>());
    });
    body += "<table class=\"tests\"><tr><th>Program</th><th>Test</th><th>Verdict</th><th>Exit</th><th>Checks</th>"
            "<th>Failures</th><th>Todo</th><th>Skipped</th><th>Time (s)</th><th>Lines and output</th></tr>\n";
    for (const json *test : tests) {
        const json &t = *test;
        std::string program = t["program"].get<std::string>(), name = t["test"].get<std::string>();
        body += "<tr>" + cell(t["program"]) + "<td>" + test_link(program, name) + "</td>" +
                verdict_cell(t["verdict"].get<std::string>()) + cell(t["exit_status"]) + counts_cells(t["counts"]) +
                cell(t["duration_s"]) + "<td><details><summary>" + std::to_string(t["lines"].size()) +
                " lines</summary>" + test_details(t) + "</details></td></tr>\n";
    }
    body += "</table>\n";
    return layout("Run #" + std::to_string(run["id"].get<int64_t>()) + " on " + text_of(run["machine"]), body);
}

std::string matrix_page(const json &matrix, const json &choices) {
    std::string body = "<form action=\"/matrix\" method=\"get\">";
    for (const char *filter : {"program", "platform"}) {
        std::string chosen = matrix[filter].get<std::string>();
        body += "<label>" + std::string(filter) + " <select name=\"" + filter + "\"><option value=\"\">all</option>";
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
                       "<th>Platform</th><th>Verdict</th><th>Since run</th><th>Since (UTC)</th><th>Latest run</th></tr>\n";
    for (const json &machine : history["machines"])
        body += "<tr>" + cell(machine["machine"]) + cell(machine["platform"]) +
                verdict_cell(machine["verdict"].get<std::string>()) + "<td>" + run_link(machine["since_run"]) +
                (machine["changed"].get<bool>() ? "" : " (first run)") + "</td>" + cell(machine["since"]) + "<td>" +
                run_link(machine["latest_run"]) + "</td></tr>\n";
    body += "</table>\n<h2>History</h2>\n<table class=\"history\"><tr><th>Run</th><th>Submitted (UTC)</th>"
            "<th>Machine</th><th>Platform</th><th>OS version</th><th>Runner</th><th>Verdict</th><th>Checks</th>"
            "<th>Failures</th><th>Todo</th><th>Skipped</th><th>Time (s)</th></tr>\n";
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

std::string compare_page(const json &run_a, const json &run_b, const std::string &comparison_html) {
    std::string body = "<table class=\"runs\"><tr><th></th>" + std::string(run_header).substr(4) + "<tr><th>A</th>" +
                       run_row(run_a).substr(4) + "<tr><th>B</th>" + run_row(run_b).substr(4) + "</table>\n" +
                       comparison_html;
    return layout("Run #" + std::to_string(run_a["id"].get<int64_t>()) + " against run #" +
                      std::to_string(run_b["id"].get<int64_t>()),
                  body);
}

std::string message_page(const std::string &title, const std::string &message) {
    return layout(title, "<p>" + escape(message) + "</p>\n");
}

}  // namespace results
