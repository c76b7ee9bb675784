/*
 * test_rules.cpp - the runner's pure rules natively: patterns and selection, the test list,
 * reported lines and summaries, verdicts, the console line, argument quoting, the options and
 * the submission's pieces.
 */
#include <string>
#include <vector>

#include "kelptest.h"
#include "rules.h"

using namespace suite;

/* Reports a row of a table at the row's own line. */
#define ROW_OK(line, condition, ...) (kelptest_set_location(__FILE__, (line)), kelptest_ok((condition), __VA_ARGS__))

// Three tables, one each for the wildcard matcher, for the only and exclude lists, and for the
// choice of program files. Each row stores its own __LINE__, so a failing row is reported where it
// is written and not at the loop that runs it.
START_TEST(Patterns)
{
    // The pattern must cover the whole text, and case counts. A star takes any run of characters,
    // including none, so "**x" matches "x", while an empty pattern matches only empty text.
    static const struct
    {
        int line;
        const char *pattern, *text;
        // The star has to be able to give back or extend its run: "*a*b" fails on "aXbXc" because
        // nothing may follow the b, and fits "aXbXb" only when the second star runs past the first
        // b. The last row, many stars against a long run of a's with no b, is costly for a matcher
        // that tries every split.
        bool match;
    } wildcards[] = {
        { __LINE__, "psapi_tests", "psapi_tests", true }, { __LINE__, "psapi_tests", "psapi_tests2", false },
        { __LINE__, "psapi", "psapi_tests", false }, { __LINE__, "*", "", true }, { __LINE__, "", "", true },
        { __LINE__, "", "a", false }, { __LINE__, "*_tests", "psapi_tests", true }, { __LINE__, "*_tests", "_tests", true },
        { __LINE__, "s*e*", "shcore_api_tests", true }, { __LINE__, "*a*b", "aXbXc", false },
        { __LINE__, "*a*b", "aXbXb", true }, { __LINE__, "Get*Name", "GetDeviceDriverBaseName", true },
        { __LINE__, "get*", "GetScaleFactor", false }, { __LINE__, "**x", "x", true },
        { __LINE__, "a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
    };
    for (const auto &w : wildcards)
        ROW_OK(w.line, wildcard_match(w.pattern, w.text) == w.match, "%s ~ %s\n", w.pattern, w.text);

    /* only and exclude, each case a list of patterns and the tests it should take */
    static const struct
    {
        int line;
        // An empty only list takes everything; otherwise one matching pattern is enough, as the
        // "b_tests" row with two patterns shows. The part before the first ':' is matched against
        // the program, the rest against the test.
        std::vector<const char *> only, exclude;
        const char *program, *test;
        // The two answers differ when a pattern names a test. With only "psapi_tests:List*" the
        // program is still taken, though EnumProcessModulesEx is not; excluding
        // "comdlg32_tests:Print*" drops PrintDlg but keeps the program, while excluding
        // "comdlg32_tests" drops both.
        bool program_taken, test_taken;
    } cases[] = {
        { __LINE__, {}, {}, "psapi_tests", "ListGrowth", true, true },
        { __LINE__, { "psapi_tests" }, {}, "psapi_tests", "ListGrowth", true, true },
        { __LINE__, { "psapi_tests" }, {}, "shcore_tests", "shcore", false, false },
        { __LINE__, { "psapi_tests:List*" }, {}, "psapi_tests", "ListGrowth", true, true },
        { __LINE__, { "psapi_tests:List*" }, {}, "psapi_tests", "EnumProcessModulesEx", true, false },
        { __LINE__, { "*:Get*" }, {}, "shcore_api_tests", "GetScaleFactor", true, true },
        { __LINE__, {}, { "comdlg32_tests" }, "comdlg32_tests", "ItemDialog", false, false },
        { __LINE__, {}, { "comdlg32_tests:Print*" }, "comdlg32_tests", "PrintDlg", true, false },
        { __LINE__, {}, { "comdlg32_tests:Print*" }, "comdlg32_tests", "ItemDialog", true, true },
        { __LINE__, { "shcore*" }, { "*:GetDpiForMonitor" }, "shcore_api_tests", "GetDpiForMonitor", true, false },
        { __LINE__, { "a_tests:x", "b_tests" }, {}, "b_tests", "y", true, true },
        /* a test name with ':' in the test part is taken whole */
        { __LINE__, { "p:a:b" }, {}, "p", "a:b", true, true },
    };
    for (const auto &c : cases)
    {
        // A fresh Selection for each row, so patterns do not carry over from the row before.
        Selection s;
        for (const char *p : c.only)
            s.only.push_back(parse_pattern(p));
        for (const char *p : c.exclude)
            s.exclude.push_back(parse_pattern(p));
        // program_selected gets no test name, so a yes only means that some test of the program
        // may be wanted; test_selected then decides for the single test.
        ROW_OK(c.line, program_selected(s, c.program) == c.program_taken, "program %s\n", c.program);
        ROW_OK(c.line, test_selected(s, c.program, c.test) == c.test_taken, "test %s:%s\n", c.program, c.test);
    }

    /* the programs found: *_tests, and the self-tests only when an --only names them exactly */
    static const struct
    {
        int line;
        // A null only means no --only pattern, and a null program means that the file must be
        // refused. The extension matches in either case and has to end the name, and "_tests.exe"
        // is refused because nothing stands before the suffix. For the self-test a pattern with a
        // star is not enough, but an exact program with a test part is.
        const char *file, *only, *program;
    } files[] = {
        { __LINE__, "psapi_tests.exe", nullptr, "psapi_tests" },
        { __LINE__, "psapi_tests", nullptr, nullptr },
        { __LINE__, "pathcch_tests.EXE", nullptr, "pathcch_tests" },
        { __LINE__, "_tests.exe", nullptr, nullptr },
        { __LINE__, "user32_dpi_probe.exe", nullptr, nullptr },
        { __LINE__, "suite_runner.exe", nullptr, nullptr },
        { __LINE__, "psapi_tests.exe.bak", nullptr, nullptr },
        { __LINE__, "harness_selftest.exe", nullptr, nullptr },
        { __LINE__, "harness_selftest.exe", "harness_selftest*", nullptr },
        { __LINE__, "harness_selftest.exe", "*", nullptr },
        { __LINE__, "harness_selftest.exe", "harness_selftest", "harness_selftest" },
        { __LINE__, "harness_selftest.exe", "harness_selftest:todo", "harness_selftest" },
        { __LINE__, "harness_selftest_single.exe", "harness_selftest", nullptr },
    };
    for (const auto &f : files)
    {
        Selection s;
        if (f.only)
            s.only.push_back(parse_pattern(f.only));
        const auto program = program_of_file(f.file, ".exe", s);
        // An expected name needs both a result and equal text. When none is expected the result
        // must be empty, and the comparison with the null pointer is not reached.
        ROW_OK(f.line, f.program ? program && *program == f.program : !program, "%s gave %s\n", f.file,
               program ? program->c_str() : "nothing");
    }
}

START_TEST(TestList)
{
    // The list is read with either line ending: the carriage return must not stay at the end of a
    // name.
    const auto names = parse_test_list("Valid test names:\r\n    CommandLineToArgvW\r\n    FeatureStaging\n");
    ok(names && names->size() == 2 && (*names)[0] == "CommandLineToArgvW" && (*names)[1] == "FeatureStaging",
       "list read wrong\n");
    // No header gives no list at all, which differs from a header with nothing below it: that is a
    // valid list of zero names.
    ok(!parse_test_list("Usage: x test_name\n"), "a list without its header\n");
    const auto empty = parse_test_list("Valid test names:\n");
    ok(empty && empty->empty(), "an empty list\n");
    // Text before the header is passed over, and a name is a line indented by exactly four spaces.
    // The blank line, the line indented by six and the one without indent are skipped without
    // ending the list, so a and b remain.
    const auto noisy = parse_test_list("trace line\nValid test names:\n    a\n\n      indented\nnot a name\n    b\n");
    ok(noisy && noisy->size() == 2 && (*noisy)[1] == "b", "lines that are not names are left out\n");
}

// A reported line has the form file, colon, digits, colon, space, label, message. Checks the
// single-line parser first, then the one that goes through a whole output, then the lines about
// child processes.
START_TEST(Lines)
{
    static const struct
    {
        int line;
        const char *text;
        // When this is false the expected fields after it are placeholders and are not compared.
        bool parsed;
        const char *file;
        long long number;
        // The label gives the kind, except that a failed line becomes a crash when its message
        // starts as an unhandled exception or an unhandled signal. "unhandledness" shares only the
        // first letters and stays a failure. The message of a crash is kept whole.
        LineKind kind;
        const char *message;
    } cases[] = {
        { __LINE__, "ListGrowth.cpp:42: Test failed: got 3", true, "ListGrowth.cpp", 42, LineKind::failure, "got 3" },
        { __LINE__, "selftest.cpp:144: Test marked todo: true block, failing", true, "selftest.cpp", 144, LineKind::todo,
          "true block, failing" },
        { __LINE__, "selftest.cpp:145: Test succeeded inside todo block: passing", true, "selftest.cpp", 145,
          LineKind::todo_passed, "passing" },
        { __LINE__, "selftest.cpp:215: Tests skipped: ctx: not here: reason", true, "selftest.cpp", 215,
          LineKind::skip, "ctx: not here: reason" },
        { __LINE__, "a.cpp:7: Test failed: c1: c2: msg\r", true, "a.cpp", 7, LineKind::failure, "c1: c2: msg" },
        { __LINE__, "x.cpp:9: Test failed: unhandled exception 0xc0000005 at shcore.dll+0x1a2b", true, "x.cpp", 9,
          LineKind::crash, "unhandled exception 0xc0000005 at shcore.dll+0x1a2b" },
        { __LINE__, "x.cpp:9: Test failed: unhandled signal 11", true, "x.cpp", 9, LineKind::crash, "unhandled signal 11" },
        { __LINE__, "x.cpp:9: Test failed: unhandledness", true, "x.cpp", 9, LineKind::failure, "unhandledness" },
        { __LINE__, "x.cpp:9: Test failed: ", true, "x.cpp", 9, LineKind::failure, "" },
        /* a colon in the file part: the first ":<digits>: " ends it */
        { __LINE__, "odd:name.c:3: Test failed: m", true, "odd:name.c", 3, LineKind::failure, "m" },
        /* not reported lines: traces, the summary, child lines, cut prefixes */
        { __LINE__, "selftest.cpp:216: ctx: tracing 7", false, "", 0, LineKind::failure, "" },
        { __LINE__, "child: 3 failures in child process", false, "", 0, LineKind::failure, "" },
        { __LINE__, "todo: 6 tests executed (2 marked as todo, 3 failures), 0 skipped.", false, "", 0,
          LineKind::failure, "" },
        { __LINE__, ":3: Test failed: m", false, "", 0, LineKind::failure, "" },
        { __LINE__, "a.c:: Test failed: m", false, "", 0, LineKind::failure, "" },
        { __LINE__, "a.c:3:Test failed: m", false, "", 0, LineKind::failure, "" },
        { __LINE__, "a.c:3: Test Failed: m", false, "", 0, LineKind::failure, "" },
        { __LINE__, "", false, "", 0, LineKind::failure, "" },
    };
    for (const auto &c : cases)
    {
        // The message is what follows the label, including further colons, as in "c1: c2: msg"; a
        // carriage return at the end is dropped. The labels are matched exactly, so "Test Failed"
        // with a capital F is not a reported line.
        const auto l = parse_report_line(c.text);
        ROW_OK(c.line, l.has_value() == c.parsed, "%s: parsed %d\n", c.text, l.has_value());
        // Both sides have to say parsed before the result is read: if the parser wrongly refuses a
        // line, the check above reports it and this one must not dereference an empty optional.
        if (l && c.parsed)
            ROW_OK(c.line, l->file == c.file && l->line == c.number && l->kind == c.kind && l->message == c.message,
                   "%s: %s %lld %s [%s]\n", c.text, l->file.c_str(), l->line, line_kind_name(l->kind),
                   l->message.c_str());
    }
    // Three lines, with LF, with CRLF and without a line end, give two results: the trace is
    // dropped and the unfinished last line still counts.
    const auto all = parse_report_lines("a.c:1: Test failed: x\ntrace\r\nb.c:2: Tests skipped: y");
    ok(all.size() == 2 && all[1].file == "b.c" && all[1].kind == LineKind::skip, "%u lines\n", (unsigned)all.size());

    /* the harness's lines about a child process of the test carry no location */
    static const struct
    {
        int line;
        const char *text;
        // The prefix must be the name of the test and the rest must fit one of the known sentences
        // to its end. So "processes", a count that is not a number, and "0x" without digits are
        // refused, as is the child's own summary.
        bool parsed;
    } children[] = {
        { __LINE__, "child: 3 failures in child process", true },
        { __LINE__, "child: exception 0xc0000005 in child process\r", true },
        { __LINE__, "child: child process wait failed", true },
        { __LINE__, "other: 3 failures in child process", false },
        { __LINE__, "child: x failures in child process", false },
        { __LINE__, "child: 3 failures in child processes", false },
        { __LINE__, "child: exception 0x in child process", false },
        { __LINE__, "child: 3 tests executed (0 marked as todo, 0 failures), 0 skipped.", false },
    };
    for (const auto &c : children)
    {
        const auto l = parse_child_line(c.text, "child");
        ROW_OK(c.line, l.has_value() == c.parsed, "%s: parsed %d\n", c.text, l.has_value());
        // A child line has no place in a source file, so file is empty and line is 0, and it
        // counts as a failure. rfind with position 0 asks whether the text starts with the prefix
        // and the message: for the first row the message is "3 failures in child process".
        if (l && c.parsed)
            ROW_OK(c.line, l->file.empty() && l->line == 0 && l->kind == LineKind::failure &&
                               std::string(c.text).rfind("child: " + l->message, 0) == 0 && l->message.back() != '\r',
                   "%s: [%s]\n", c.text, l->message.c_str());
    }
    // With the test's name given, child lines are collected with the located ones in the order of
    // the output. Without the name, as in the next check, the same line is ignored.
    const auto mixed = parse_report_lines("a.c:1: Test failed: x\nchild: 2 failures in child process\n", "child");
    ok(mixed.size() == 2 && mixed[1].message == "2 failures in child process", "%u lines\n", (unsigned)mixed.size());
    ok(parse_report_lines("child: 2 failures in child process\n").empty(), "a child line without the test's name\n");
}

// Finds the summary of the named test in its output. The numbers decide the verdict later, so a
// line that is cut short or belongs to another name must give no counts rather than wrong ones.
START_TEST(Summary)
{
    static const struct
    {
        int line;
        const char *output, *test;
        bool found;
        long long executed, passed, failures, todo, skipped;
    } cases[] = {
        { __LINE__, "\nListGrowth: 197 tests executed (0 marked as todo, 0 failures), 0 skipped.\n", "ListGrowth", true,
          197, 197, 0, 0, 0 },
        { __LINE__, "\nc_unit: 4 tests executed (1 marked as todo, 1 failure), 0 skipped.\r\n", "c_unit", true, 4, 2, 1,
          1, 0 },
        { __LINE__, "\nmany: 300 tests executed (0 marked as todo, 300 failures), 2 skipped.", "many", true, 300, 0, 300,
          0, 2 },
        /* another test's summary (a child's) does not count; the last one of the test does */
        { __LINE__, "\nchild: 1 tests executed (0 marked as todo, 0 failures), 0 skipped.\n", "parent", false, 0, 0, 0, 0, 0 },
        { __LINE__,
          "\nt: 1 tests executed (0 marked as todo, 1 failure), 0 skipped.\n\nt: 5 tests executed (0 marked as todo, 0 "
          "failures), 1 skipped.\n",
          "t", true, 5, 5, 0, 0, 1 },
        /* names match whole; cut or altered lines are no summary */
        { __LINE__, "\nListGrowth2: 1 tests executed (0 marked as todo, 0 failures), 0 skipped.\n", "ListGrowth", false,
          0, 0, 0, 0, 0 },
        { __LINE__, "\nt: 1 tests executed (0 marked as todo, 0 failures), 0 skipped", "t", false, 0, 0, 0, 0, 0 },
        { __LINE__, "\nt: 1 tests executed (0 marked as todo, 0 failures), 0 skipped. more", "t", false, 0, 0, 0, 0, 0 },
        { __LINE__, "\nx t: 1 tests executed (0 marked as todo, 0 failures), 0 skipped.", "t", false, 0, 0, 0, 0, 0 },
        { __LINE__, "\nt: x tests executed (0 marked as todo, 0 failures), 0 skipped.", "t", false, 0, 0, 0, 0, 0 },
        { __LINE__, "", "t", false, 0, 0, 0, 0, 0 },
    };
    for (const auto &c : cases)
    {
        // The name has to start the line, so "x t:" is no summary of t, and the full stop after
        // "skipped" has to end it. The singular "1 failure" is read like the plural, and a missing
        // newline at the end of the output does no harm.
        const auto counts = parse_summary(c.output, c.test);
        ROW_OK(c.line, counts.has_value() == c.found, "found %d\n", counts.has_value());
        if (counts && c.found)
            ROW_OK(c.line,
                   counts->executed == c.executed && counts->passed == c.passed && counts->failures == c.failures &&
                       counts->todo == c.todo && counts->skipped == c.skipped,
                   "counts %lld %lld %lld %lld %lld\n", counts->executed, counts->passed, counts->failures,
                   counts->todo, counts->skipped);
    }
}

// Judges how a process ended together with its summary. The table feeds judge directly; the part
// below runs judge_test, which starts from the raw output.
START_TEST(Verdicts)
{
    typedef ProcessEnd::Kind K;
    static const struct
    {
        int line;
        K kind;
        // The exit status for an exited process and the signal number for a signalled one.
        unsigned long long code;
        bool summary;
        // Used only when summary is true. The exit status has to equal the number of failures,
        // capped at 255: 300 failures with status 255 is an ordinary failed test, while 254
        // failures with status 255 is broken. A value of 256 cannot be a failure count and is
        // taken as a crash.
        long long failures;
        Verdict verdict;
        // Null means that no exception may be set. An empty name with a code means that the code
        // is reported although no name is known for it; codes are written with eight hexadecimal
        // digits, so 256 reads 0x00000100.
        const char *exception_code, *exception_name;
    } cases[] = {
        { __LINE__, K::exited, 0, true, 0, Verdict::passed, nullptr, nullptr },
        { __LINE__, K::exited, 3, true, 3, Verdict::failed, nullptr, nullptr },
        { __LINE__, K::exited, 255, true, 300, Verdict::failed, nullptr, nullptr },
        /* the summary and the exit status disagree */
        { __LINE__, K::exited, 0, true, 1, Verdict::broken, nullptr, nullptr },
        { __LINE__, K::exited, 2, true, 1, Verdict::broken, nullptr, nullptr },
        { __LINE__, K::exited, 255, true, 254, Verdict::broken, nullptr, nullptr },
        /* no summary */
        { __LINE__, K::exited, 0, false, 0, Verdict::broken, nullptr, nullptr },
        { __LINE__, K::exited, 1, false, 0, Verdict::broken, nullptr, nullptr },
        /* above 255 is an exception code, with or without the summary after the crash line */
        { __LINE__, K::exited, 0xc0000005, false, 0, Verdict::crashed, "0xc0000005", "EXCEPTION_ACCESS_VIOLATION" },
        { __LINE__, K::exited, 0xc0000005, true, 1, Verdict::crashed, "0xc0000005", "EXCEPTION_ACCESS_VIOLATION" },
        { __LINE__, K::exited, 0x80000100, false, 0, Verdict::crashed, "0x80000100", "" },
        { __LINE__, K::exited, 256, true, 0, Verdict::crashed, "0x00000100", "" },
        { __LINE__, K::signalled, 11, false, 0, Verdict::crashed, "signal 11", "SIGSEGV" },
        { __LINE__, K::timed_out, 0, true, 0, Verdict::hung, nullptr, nullptr },
        { __LINE__, K::not_started, 0, false, 0, Verdict::broken, nullptr, nullptr },
    };
    for (const auto &c : cases)
    {
        ProcessEnd end;
        end.kind = c.kind;
        end.code = c.code;
        end.signal_name = c.kind == K::signalled ? "SIGSEGV" : "";
        // Left empty for a process that printed no summary, which judge must tell apart from a
        // summary with zero failures: with exit status 0 the first is broken, the second passed.
        std::optional<Counts> counts;
        if (c.summary)
        {
            counts = Counts();
            counts->failures = c.failures;
            // As many executed as failed, so that the counts do not contradict themselves.
            counts->executed = c.failures;
        }
        // Filled by judge only for a crash; the check below also makes sure that it stays empty
        // for the other verdicts.
        std::optional<ExceptionInfo> exception;
        const Verdict v = judge(end, counts, &exception);
        ROW_OK(c.line, v == c.verdict, "verdict %s\n", verdict_name(v));
        ROW_OK(c.line,
               c.exception_code ? exception && exception->code == c.exception_code && exception->name == c.exception_name
                                : !exception,
               "exception %s %s\n", exception ? exception->code.c_str() : "none", exception ? exception->name.c_str() : "");
    }

    /* the whole test from its output */
    TestResult t;
    t.test = "todo";
    // Only one failed line is present though the summary says 3. The verdict follows the summary
    // and the exit status, not the number of lines seen. Passed is 6 - 2 - 3 = 1, and lines holds
    // the two reported lines without the summary.
    t.output = "selftest.cpp:139: Test failed: false block, failing\nselftest.cpp:144: Test marked todo: true\n\n"
               "todo: 6 tests executed (2 marked as todo, 3 failures), 0 skipped.\n";
    ProcessEnd end;
    end.code = 3;
    judge_test(&t, end);
    ok(t.verdict == Verdict::failed && t.exit_status == 3 && t.counts && t.counts->passed == 1 && t.lines.size() == 2,
       "judged %s\n", verdict_name(t.verdict));
    // The same result is judged again: a signal outweighs the complete summary still in the
    // output. The exit status becomes 128 + 6 = 134, as a shell gives it.
    end.kind = ProcessEnd::Kind::signalled;
    end.code = 6;
    judge_test(&t, end);
    ok(t.verdict == Verdict::crashed && t.exit_status == 134, "signalled: %s %lld\n", verdict_name(t.verdict),
       t.exit_status);
}

// Compares whole lines, since the columns must line up from one test to the next. The last two
// arguments of progress_line are the widths for the program and the test name.
START_TEST(Console)
{
    TestResult t;
    t.program = "psapi_tests";
    t.test = "ListGrowth";
    t.verdict = Verdict::passed;
    t.counts = Counts();
    t.counts->executed = 197;
    t.duration_s = 0.42;
    // The 7 is padded to the two digits of 41. The test name has 10 characters and is filled up to
    // 16, one space separates it from the verdict, and 0.42 seconds are rounded to 0.4.
    std::string line = progress_line(7, 41, t, 11, 16);
    ok(line == "[ 7/41] psapi_tests ListGrowth       passed   197 checks   0.4 s", "line [%s]\n", line.c_str());

    // The same test without a summary, so a dash stands where the number of checks was. The
    // exception and the number of left files are added at the end of the line.
    t.verdict = Verdict::crashed;
    t.counts.reset();
    t.exception = ExceptionInfo{ "0xc0000005", "EXCEPTION_ACCESS_VIOLATION" };
    t.left_files = { "a", "b" };
    // The widths of 4 are smaller than the names and 10 is longer than 9: a field that is too
    // narrow grows, and nothing is cut off.
    line = progress_line(10, 9, t, 4, 4);
    ok(line == "[10/9] psapi_tests ListGrowth crashed    - checks   0.4 s  0xc0000005 EXCEPTION_ACCESS_VIOLATION  left files: 2",
       "line [%s]\n", line.c_str());

    Report r;
    // Two copies of the crashed test; the second moves to another program, hangs and has no left
    // files, so the totals must show one crashed, one hung and one with left files, although that
    // one left two.
    r.tests = { t, t };
    r.tests[1].program = "b_tests";
    r.tests[1].verdict = Verdict::hung;
    r.tests[1].left_files.clear();
    const std::string table = summary_table(r);
    // The program column is as wide as the longest name, 11 characters here, which is why
    // "b_tests" is followed by four spaces and "total" by six.
    ok(table.find("psapi_tests     1      0      0       1    0      0    1") != std::string::npos &&
           table.find("\nb_tests    ") != std::string::npos && table.find("\ntotal      ") != std::string::npos &&
           table.find("2 tests: 0 passed, 0 failed, 1 crashed, 1 hung, 0 broken; 1 left files;") != std::string::npos,
       "table:\n%s", table.c_str());
}

/* How the platform's run time splits a command line (the rules quote_argument writes for). */
static std::vector<std::string> SplitCommandLine(const std::string &line)
{
    // Written apart from quote_argument, so that the test below can check the quoting by reading
    // it back and not only against fixed texts.
    std::vector<std::string> args;
    size_t i = 0;
    for (;;)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            return args;
        std::string arg;
        // Quotes only switch this state and may open or close in the middle of an argument; while
        // it is on, spaces and tabs belong to the argument.
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
        {
            // The run of backslashes is counted first, because its meaning depends on whether a
            // quote follows it.
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\')
                backslashes++, i++;
            if (i < line.size() && line[i] == '"')
            {
                // Before a quote, two backslashes stand for one, and an odd one left over makes
                // the quote literal. Three backslashes and a quote thus give one backslash and a
                // quote character.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    arg += '"';
                else if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                    arg += '"', i++; /* "" inside quotes is a literal quote */
                else
                    quoted = !quoted;
                // Passes the quote itself in each of the three cases; for a doubled quote the
                // first of the two was already passed above.
                i++;
            }
            else
            {
                // Without a quote after them the backslashes are literal, which keeps paths such
                // as \\server\share as they are.
                arg.append(backslashes, '\\');
                // The backslashes may have run up to a space or to the end of the line, so the end
                // of the argument is tested again before a character is taken.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        // Added even when empty, so a pair of quotes on its own gives an empty argument.
        args.push_back(arg);
    }
}

// Checks each argument twice, as exact text and by splitting the quoted form again.
START_TEST(Quoting)
{
    static const struct
    {
        int line;
        // Only an empty argument or one with a space, a tab or a quote gets quotes. Inside them
        // backslashes are doubled only before a quote or at the very end: the path ending in a
        // backslash needs two, or the last one would escape the closing quote.
        const char *argument, *quoted;
    } cases[] = {
        { __LINE__, "ListGrowth", "ListGrowth" },
        { __LINE__, "", "\"\"" },
        { __LINE__, "C:\\Program Files\\suite\\psapi_tests.exe", "\"C:\\Program Files\\suite\\psapi_tests.exe\"" },
        { __LINE__, "a\\b", "a\\b" },
        { __LINE__, "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { __LINE__, "a\\\"b", "\"a\\\\\\\"b\"" },
        { __LINE__, "dir with space\\", "\"dir with space\\\\\"" },
        { __LINE__, "tab\there", "\"tab\there\"" },
        { __LINE__, "\\\\server\\share", "\\\\server\\share" },
    };
    for (const auto &c : cases)
    {
        const std::string q = quote_argument(c.argument);
        ROW_OK(c.line, q == c.quoted, "[%s] quoted as [%s]\n", c.argument, q.c_str());
        // The neighbours show that the argument stays a single one and does not swallow what
        // follows: exactly three parts must come back.
        const auto back = SplitCommandLine("prog " + q + " next");
        ROW_OK(c.line, back.size() == 3 && back[1] == c.argument && back[2] == "next", "[%s] splits back to %u args\n",
               c.argument, (unsigned)back.size());
    }
}

// The table checks which combinations are accepted and how the refusals begin; the checks after it
// look at the values that were read.
START_TEST(Options)
{
    static const struct
    {
        int line;
        std::vector<const char *> args;
        // Otherwise the text with which the message must begin, so its end may change freely. The
        // time-out must be a number above zero with nothing after it, hence "0" and "10s" are
        // refused; an empty value counts as a missing one.
        const char *error; /* nullptr: accepted */
    } cases[] = {
        { __LINE__, {}, nullptr },
        { __LINE__, { "--list", "--only", "psapi_tests", "--exclude", "*:Get*", "--timeout", "2.5" }, nullptr },
        { __LINE__, { "--platform", "vantrel", "--json", "r.json", "--junit", "r.xml", "--html", "r.html" }, nullptr },
        { __LINE__, { "--platform", "linux" }, "--platform is windows, vantrel or kelp" },
        { __LINE__, { "--timeout", "0" }, "--timeout needs" },
        { __LINE__, { "--timeout", "10s" }, "--timeout needs" },
        { __LINE__, { "--timeout" }, "--timeout needs a value" },
        { __LINE__, { "--json", "" }, "--json needs a value" },
        { __LINE__, { "--frobnicate" }, "unknown argument --frobnicate" },
        { __LINE__, { "--compare", "a.json", "b.json", "--html", "c.html" }, nullptr },
        { __LINE__, { "--compare", "a.json" }, "--compare needs two report files" },
        { __LINE__, { "--compare", "a.json", "b.json", "--json", "x" }, "--compare takes only --html" },
        { __LINE__, { "--submit", "http://127.0.0.1:8080", "--token-file", "t" }, nullptr },
        { __LINE__, { "--submit", "http://127.0.0.1:8080" }, "--submit needs --token-file" },
        { __LINE__, { "--token-file", "t" }, "--token-file goes with --submit" },
        { __LINE__, { "--submit", "u", "--token-file", "t", "--report", "r.json" }, nullptr },
        { __LINE__, { "--submit", "u", "--token-file", "t", "--report", "r.json", "--only", "x" }, "--submit with --report" },
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> args(c.args.begin(), c.args.end());
        Options o;
        std::string error;
        const bool accepted = parse_options(args, &o, &error);
        ROW_OK(c.line, accepted == !c.error, "accepted %d: %s\n", accepted, error.c_str());
        // The test for null comes first, because rfind must not be given a null pointer.
        ROW_OK(c.line, !c.error || error.rfind(c.error, 0) == 0, "error [%s]\n", error.c_str());
    }
    Options o;
    std::string error;
    // A repeated --only adds to the list instead of replacing it. A pattern without ':' leaves its
    // test part unset, which is not the same as an empty one.
    parse_options({ "--only", "a:b", "--only", "c", "--timeout", "2.5" }, &o, &error);
    ok(o.selection.only.size() == 2 && o.selection.only[0].test && *o.selection.only[0].test == "b" &&
           !o.selection.only[1].test && o.timeout_s == 2.5,
       "options read wrong\n");
    // Uses the same Options again on purpose: parse_options has to reset it, so the 2.5 from
    // before must give way to the default of 600.
    parse_options({}, &o, &error);
    ok(o.timeout_s == 600 && !o.platform, "defaults: %g\n", o.timeout_s);
}

// Covers what a submission needs before and after the request: the address, whether its host is
// the local machine, the token, and the server's answer.
START_TEST(Submit)
{
    static const struct
    {
        int line;
        const char *text;
        // For a refused address the remaining columns are not compared.
        bool valid, https;
        const char *host;
        // Without a port in the text it is 80 for http and 443 for https. A written port has to
        // lie between 1 and 65535, so 0, 70000 and an empty one after the colon are refused.
        unsigned port;
        // Kept without the slash at the end, so "/" becomes empty. Spaces and line breaks are
        // refused because the path goes into the request line, where a line break would begin a
        // new header; a query and a user name are refused as well.
        const char *path;
    } urls[] = {
        { __LINE__, "http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "" },
        { __LINE__, "https://results.example/", true, true, "results.example", 443, "" },
        { __LINE__, "http://host/suite/results/", true, false, "host", 80, "/suite/results" },
        { __LINE__, "http://[::1]:9000/x", true, false, "::1", 9000, "/x" },
        { __LINE__, "ftp://host", false, false, "", 0, "" },
        { __LINE__, "http://", false, false, "", 0, "" },
        { __LINE__, "http://host:0", false, false, "", 0, "" },
        { __LINE__, "http://host:70000", false, false, "", 0, "" },
        { __LINE__, "http://host:", false, false, "", 0, "" },
        { __LINE__, "http://user:pw@host", false, false, "", 0, "" },
        { __LINE__, "http://host/a b", false, false, "", 0, "" },
        { __LINE__, "http://host/a\r\nX-Injected: 1", false, false, "", 0, "" },
        { __LINE__, "http://host/?q=1", false, false, "", 0, "" },
    };
    for (const auto &u : urls)
    {
        Url url;
        std::string error;
        const bool valid = parse_url(u.text, &url, &error);
        ROW_OK(u.line, valid == u.valid, "%s: %d %s\n", u.text, valid, error.c_str());
        if (valid && u.valid)
            ROW_OK(u.line, url.https == u.https && url.host == u.host && url.port == u.port && url.path == u.path,
                   "%s: %d %s %u %s\n", u.text, url.https, url.host.c_str(), url.port, url.path.c_str());
    }

    static const struct
    {
        const char *host;
        bool loopback;
    } hosts[] = { { "localhost", true }, { "127.0.0.1", true }, { "127.1.2.3", true }, { "::1", true },
                  { "127.0.0.256", false }, { "127.0.0", false }, { "127.0.0.1.example", false },
                  { "10.0.0.1", false }, { "localhost.example", false }, { "", false } };
    // This table has no line column, so the message names the host. It is printed only on a
    // mismatch, when the result is the opposite of the expected value.
    for (const auto &h : hosts)
        ok(is_loopback_host(h.host) == h.loopback, "%s: loopback %d\n", h.host, !h.loopback);

    // Editors may put a UTF-8 byte order mark at the start of the file. It is dropped together
    // with the spaces around the token, and only the first line is used.
    ok(token_from_file("\xef\xbb\xbf  abc123 \r\nsecond\n") == "abc123", "token with a mark and spaces\n");
    ok(token_from_file("") == "" && !token_is_valid(""), "empty token file\n");
    // Spaces, control characters and bytes outside ASCII are refused.
    ok(token_is_valid("Ab-_.~+/=9") && !token_is_valid("a b") && !token_is_valid("a\x01") &&
           !token_is_valid("caf\xc3\xa9"),
       "token characters\n");

    // A run counts as stored only with status 201 and a body that holds its id.
    SubmitAnswer a = read_submit_answer(201, "{\"id\":12,\"url\":\"/runs/12\"}");
    ok(a.stored && a.id == 12 && a.url == "/runs/12", "201 read as %d %lld %s\n", a.stored, a.id, a.url.c_str());
    a = read_submit_answer(401, "{\"error\":\"unknown token\"}");
    ok(!a.stored && a.message == "unknown token", "401: %s\n", a.message.c_str());
    // The body is not JSON, so its text becomes the message. The newline and the escape character
    // each turn into a space, which keeps the message on one line and the colour sequence from
    // taking effect.
    a = read_submit_answer(413, "<html>too\nlarge\x1b[31m</html>");
    ok(!a.stored && a.message == "<html>too large [31m</html>", "413 without JSON: %s\n", a.message.c_str());
    // The id is a string and not a number, so the run is not taken as stored despite the 201, and
    // there must be a message to show.
    a = read_submit_answer(201, "{\"id\":\"x\"}");
    ok(!a.stored && !a.message.empty(), "a 201 without the run\n");
}

// The first constructor argument bounds the beginning that is kept, the second the end.
START_TEST(Capture)
{
    /* within the bound: everything, in order, whatever the pieces */
    OutputCapture small(16, 8);
    small.append("abc", 3);
    small.append("defghijklmnop", 13);
    ok(small.take() == "abcdefghijklmnop", "the output within the bound changed\n");
    ok(small.take().empty(), "take does not empty the capture\n");

    /* past it: the beginning, a line that says how much went, and the end from a whole line */
    OutputCapture big(10, 12);
    const std::string text = "0123456789" "first line\n" "dropped line\n" "kept tail\n" "summary.\n";
    // Byte by byte, so both bounds are crossed in the middle of a line. Of the 53 bytes the first
    // 10 stay; the last 12 begin inside "kept tail" and are cut to the whole line "summary.", 9
    // bytes, so 53 - 10 - 9 = 34 are reported as left out.
    for (const char c : text)
        big.append(&c, 1);
    const std::string kept = big.take();
    ok(kept == "0123456789\n[suite_runner: 34 bytes of output left out here]\nsummary.\n", "kept [%s]\n", kept.c_str());

    /* a test that prints without end keeps the runner's memory bounded and its last lines */
    OutputCapture endless(1000, 1000);
    std::string line(99, 'x');
    line += '\n';
    // Prints 20,000,000 bytes against bounds of 1000 and 1000; the limit of 2200 below leaves room
    // for the line about what was left out.
    for (int i = 0; i < 200000; i++)
        endless.append(line.data(), line.size());
    endless.append("\nsum: 1 tests executed (0 marked as todo, 0 failures), 0 skipped.\n", 67);
    const std::string end = endless.take();
    ok(end.size() < 2200 && end.find("bytes of output left out here]\n") != std::string::npos,
       "%u bytes kept\n", (unsigned)end.size());
    // The end is kept for the sake of this line: without a summary, judge would call a test that
    // exited normally broken.
    ok(parse_summary(end, "sum").has_value(), "the summary at the end was lost\n");
}
