/*
 * runner.cpp - suite_runner: finds the suite's test programs beside it, runs each of their
 * tests in a process, job and empty working folder of its own, one after another, prints a
 * line per test and the tables, and writes the reports; or sets two reports side by side; or
 * sends a report to the results service. Each test's working folder is made under the
 * temporary folder and removed after it; what cannot be removed is reported.
 *
 * Exit status: 0 when every test passed (or the comparison found nothing new in B), 1 when a
 * test did not pass (or B has a failure that A has not), 2 when the runner could not do what
 * it was asked (arguments, unreadable reports, reports that could not be written, a failed
 * submission).
 */
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compare.h"
#include "platform.h"
#include "report.h"
#include "rules.h"

#ifndef SUITE_VERSION
#error SUITE_VERSION is set by the build
#endif

using namespace suite;

namespace {

/* A --list is bounded: a program that does not answer in this time is reported, not waited for. */
const double list_timeout_s = 30;

struct PlannedTest
{
    std::string program, path, test;
};

std::string runner_name()
{
    return std::string("suite_runner") + platform::exe_suffix;
}

/* A program's own entry in the report when its tests could not be listed. */
TestResult list_failure(const std::string &program, const platform::RunResult &r, const std::string &why)
{
    TestResult t;
    t.program = program;
    t.test = "--list";
    t.verdict = r.end.kind == ProcessEnd::Kind::timed_out ? Verdict::hung : Verdict::broken;
    t.exit_status = r.end.kind == ProcessEnd::Kind::exited ? static_cast<long long>(r.end.code) : 0;
    t.duration_s = r.duration_s;
    t.output = r.output.empty() ? why + "\n" : r.output;
    return t;
}

/* Runs a program in a fresh working folder, then removes the folder. left gets what was in
 * it at the end. */
platform::RunResult run_in_work_dir(const platform::Run &base, std::vector<std::string> *left)
{
    platform::Run run = base;
    std::string error;
    if (!platform::make_work_dir(&run.working_dir, &error))
    {
        platform::RunResult r;
        r.end.kind = ProcessEnd::Kind::not_started;
        r.error = "no working folder: " + error;
        return r;
    }
    platform::RunResult r = platform::run(run);
    if (!r.job_emptied)
        platform::err("warning: a process started by " + run.program + " was still running after it was ended\n");
    if (left)
        *left = platform::list_tree(run.working_dir);
    for (const std::string &problem : platform::remove_tree(run.working_dir))
        platform::err("warning: could not remove " + problem + "\n");
    return r;
}

/* Finds the programs and their tests; programs whose tests cannot be listed go into failures. */
bool plan(const Options &o, std::vector<PlannedTest> *tests, std::vector<TestResult> *failures)
{
    const std::string dir = o.dir ? platform::absolute_path(*o.dir) : platform::self_dir();
    std::vector<std::string> files;
    std::string error;
    if (!platform::list_files(dir, &files, &error))
    {
        platform::err("cannot read the folder " + dir + ": " + error + "\n");
        return false;
    }
    for (const std::string &file : files)
    {
        const auto program = program_of_file(file, platform::exe_suffix, o.selection);
        if (!program || !program_selected(o.selection, *program))
            continue;
        platform::Run list;
        list.program = dir + platform::separator + file;
        list.args = { "--list" };
        list.timeout_s = list_timeout_s;
        const platform::RunResult r = run_in_work_dir(list, nullptr);
        const auto names = parse_test_list(r.output);
        std::string why;
        if (r.end.kind == ProcessEnd::Kind::not_started)
            why = "cannot start: " + r.error;
        else if (r.end.kind == ProcessEnd::Kind::timed_out)
            why = "--list did not answer within 30 s";
        else if (!names || r.end.kind != ProcessEnd::Kind::exited || r.end.code != 0)
            why = "--list did not give the list of tests";
        if (!why.empty())
        {
            platform::err(*program + ": " + why + "\n");
            failures->push_back(list_failure(*program, r, why));
            continue;
        }
        for (const std::string &test : *names)
            if (test_selected(o.selection, *program, test))
                tests->push_back(PlannedTest{ *program, list.program, test });
    }
    return true;
}

/* The report's JSON text written where asked, or to a name of its own in the current folder. */
std::string keep_report(const std::string &json_text, const std::string &started)
{
    std::string name = "suite-report-";
    for (const char c : started)
        if (c != ':' && c != '-')
            name += c == 'T' ? '-' : c;
    if (!name.empty() && name.back() == 'Z')
        name.pop_back();
    name += ".json";
    std::string error;
    if (!platform::write_file(name, json_text, &error))
    {
        platform::err("cannot keep the report as " + name + ": " + error + "\n");
        return "";
    }
    return name;
}

/* Sends a report's JSON text; on failure says why and how to send it again. report_path is the
 * file that holds it already, or "" (then it is kept under a name of its own). */
bool submit(const Options &o, const std::string &json_text, std::string report_path, const std::string &started)
{
    std::string error, content;
    Url url;
    bool ok = false;
    if (!parse_url(*o.submit, &url, &error))
        error = "--submit " + *o.submit + ": " + error;
    else if (!url.https && !is_loopback_host(url.host))
        error = "--submit: the token would travel in the clear; use https:// (plain http only to this machine)";
    else if (!platform::read_file(*o.token_file, &content, &error))
        error = "cannot read the token file " + *o.token_file + ": " + error;
    else
    {
        const std::string token = token_from_file(content);
        if (!token_is_valid(token))
            error = "the token file " + *o.token_file + " does not hold a token on its first line";
        else
        {
            const platform::HttpResult r = platform::http_post(
                url, url.path + "/api/runs", { "Authorization: Bearer " + token, "Content-Type: application/json" },
                json_text);
            const SubmitAnswer answer = read_submit_answer(r.status, r.body);
            if (!r.status)
                error = "no answer from " + *o.submit + ": " + r.error;
            else if (answer.stored)
            {
                platform::out("submitted: run " + std::to_string(answer.id) + ", " + *o.submit + answer.url + "\n");
                ok = true;
            }
            else
                error = "the service answered " + std::to_string(r.status) +
                        (answer.message.empty() ? "" : ": " + answer.message);
        }
    }
    if (ok)
        return true;
    platform::err("submit failed: " + error + "\n");
    if (report_path.empty())
        report_path = keep_report(json_text, started);
    if (!report_path.empty())
        platform::err("the report is kept in " + report_path + "; submit it again with:\n  " + runner_name() +
                      " --submit " + quote_argument(*o.submit) + " --token-file " + quote_argument(*o.token_file) +
                      " --report " + quote_argument(report_path) + "\n");
    return false;
}

bool write_output(const std::optional<std::string> &path, const std::string &content)
{
    if (!path)
        return true;
    std::string error;
    if (platform::write_file(*path, content, &error))
        return true;
    platform::err("cannot write " + *path + ": " + error + "\n");
    return false;
}

int compare(const Options &o)
{
    Report reports[2];
    const std::string *paths[2] = { &*o.compare_a, &*o.compare_b };
    for (int i = 0; i < 2; i++)
    {
        std::string text, error;
        if (!platform::read_file(*paths[i], &text, &error) || !report_from_json(text, &reports[i], &error))
        {
            platform::err(*paths[i] + ": " + error + "\n");
            return 2;
        }
    }
    const Comparison c = compare_reports(reports[0], reports[1]);
    platform::out(comparison_to_text(c));
    if (!write_output(o.html, comparison_to_html(c)))
        return 2;
    return comparison_exit_status(c);
}

int submit_existing(const Options &o)
{
    std::string text, error;
    Report report;
    if (!platform::read_file(*o.report, &text, &error) || !report_from_json(text, &report, &error))
    {
        platform::err(*o.report + ": " + error + "\n");
        return 2;
    }
    return submit(o, text, *o.report, report.started) ? 0 : 2;
}

int run_suite(const Options &o)
{
    std::vector<PlannedTest> planned;
    std::vector<TestResult> list_failures;
    if (!plan(o, &planned, &list_failures))
        return 2;

    if (o.list)
    {
        for (const PlannedTest &t : planned)
            platform::out(console_text(t.program + ":" + t.test) + "\n");
        return list_failures.empty() ? 0 : 1;
    }
    /* a run of nothing passes nothing: a wrong folder or pattern must not look like success */
    if (planned.empty() && list_failures.empty())
    {
        platform::err("no tests to run in " + (o.dir ? platform::absolute_path(*o.dir) : platform::self_dir()) +
                      (o.selection.only.empty() && o.selection.exclude.empty() ? "" : " with these patterns") + "\n");
        return 1;
    }

    if (o.platform)
        platform::set_env("KELPTEST_PLATFORM", *o.platform);
    Report report;
    report.runner_version = SUITE_VERSION;
    report.platform = platform::get_env("KELPTEST_PLATFORM");
    if (report.platform.empty())
        report.platform = "windows";
    report.os_version = platform::os_version();
    report.machine = platform::machine_name();
    report.started = platform::utc_now();
    const double start = platform::seconds_now();
    report.tests = list_failures;

    size_t program_width = 0, test_width = 0, programs = 0;
    for (size_t i = 0; i < planned.size(); i++)
    {
        program_width = std::max(program_width, planned[i].program.size());
        test_width = std::max(test_width, planned[i].test.size());
        programs += i == 0 || planned[i].program != planned[i - 1].program;
    }
    char timeout[32];
    snprintf(timeout, sizeof(timeout), "%g", o.timeout_s);
    platform::out(console_text("suite_runner " + report.runner_version + ": " + std::to_string(planned.size()) +
                               " tests of " + std::to_string(programs) + " programs, platform " + report.platform +
                               " (" + report.os_version + "), time-out " + timeout + " s") +
                  "\n\n");
    for (size_t i = 0; i < planned.size(); i++)
    {
        const PlannedTest &p = planned[i];
        platform::Run run;
        run.program = p.path;
        run.args = { p.test };
        run.timeout_s = o.timeout_s;
        TestResult t;
        t.program = p.program;
        t.test = p.test;
        const platform::RunResult r = run_in_work_dir(run, &t.left_files);
        t.output = r.output;
        if (r.end.kind == ProcessEnd::Kind::not_started)
            t.output += "cannot start " + p.path + ": " + r.error + "\n";
        t.duration_s = r.duration_s;
        judge_test(&t, r.end);
        platform::out(progress_line(i + 1, planned.size(), t, program_width, test_width) + "\n");
        report.tests.push_back(std::move(t));
    }
    report.duration_s = platform::seconds_now() - start;

    platform::out("\n" + summary_table(report));
    const std::string json_text = report_to_json(report);
    const bool json_written = write_output(o.json, json_text);
    const bool junit_written = write_output(o.junit, report_to_junit(report));
    const bool html_written = write_output(o.html, report_to_html(report));
    const bool written = json_written && junit_written && html_written;
    bool submitted = true;
    if (o.submit)
        submitted = submit(o, json_text, o.json && json_written ? *o.json : std::string(), report.started);

    const bool all_passed = std::all_of(report.tests.begin(), report.tests.end(),
                                        [](const TestResult &t) { return t.verdict == Verdict::passed; });
    if (!written || !submitted)
        return 2;
    return all_passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    std::string error;
    if (!parse_options(platform::arguments(argc, argv), &o, &error))
    {
        platform::err(error + "\n\n" + usage_text());
        return 2;
    }
    if (o.help)
    {
        platform::out(usage_text());
        return 0;
    }
    if (o.compare_a)
        return compare(o);
    if (o.report)
        return submit_existing(o);
    return run_suite(o);
}
