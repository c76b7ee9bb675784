/*
 * test_report.cpp - the report library natively: the JSON reader and writer, the report's JSON
 * form read back and refused, and the comparison's groups, lines and exit status.
 */
#include <math.h>
#include <string.h>

#include <string>

#include "compare.h"
#include "json.h"
#include "kelptest.h"
#include "report.h"

using namespace suite;

/* A test of a report, with its failure lines given as "file:line:message" triples. */
static TestResult MakeTest(const char *program, const char *test, Verdict verdict,
                           std::initializer_list<ReportLine> lines = {})
{
    TestResult t;
    t.program = program;
    t.test = test;
    t.verdict = verdict;
    t.lines = lines;
    // The counts member is optional, and assigning Counts() gives it a value so the loop below can
    // add to failures through it. A case that needs a test without counts resets it afterwards.
    t.counts = Counts();
    for (const ReportLine &l : lines)
        if (line_kind_is_failure(l.kind))
            t.counts->failures++;
    t.counts->executed = 10 + t.counts->failures;
    t.counts->passed = 10;
    return t;
}

static ReportLine Fail(const char *file, long long line, const char *message, LineKind kind = LineKind::failure)
{
    ReportLine l;
    l.file = file;
    l.line = line;
    l.kind = kind;
    l.message = message;
    return l;
}

// Checks the reader in three steps: a table of short texts with whether each is JSON, arrays
// nested around the depth bound, and then the values that escapes and repeated names produce.
START_TEST(JsonParse)
{
    static const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        { "{}", true }, { " [1, -2.5e3, true, false, null, \"x\"] ", true }, { "0", true }, { "-0.0", true },
        { "\"\\u00e9\\ud83d\\ude00\\/\"", true },
        /* not JSON */
        { "", false }, { "[1,]", false }, { "{\"a\":1,}", false }, { "01", false }, { "-", false },
        { "1.", false }, { ".5", false }, { "+1", false }, { "1e", false }, { "nul", false }, { "True", false },
        { "[1] 2", false }, { "\"open", false }, { "\"a\tb\"", false }, { "\"\\x\"", false },
        { "\"\\u12\"", false }, { "{1:2}", false }, { "{\"a\" 1}", false }, { "1e999", false },
        /* raw bytes that are not UTF-8: a lone continuation, an overlong '/', a surrogate, past U+10FFFF */
        { "\"\x80\"", false }, { "\"\xc0\xaf\"", false }, { "\"\xed\xa0\x80\"", false }, { "\"\xf4\x90\x80\x80\"", false },
        { "\"\xe2\x82\"", false }, { "\"\xe2\x82\xac\"", true },
    };
    for (const auto &c : cases)
    {
        json::Value v;
        std::string error;
        const bool valid = json::parse(c.text, &v, &error);
        ok(valid == c.valid, "%s: parsed %d, expected %d (%s)\n", c.text, valid, c.valid, error.c_str());
        // A refused text must also give an error that starts with the byte position. rfind with
        // position 0 can match only at the start, so this is a prefix test; for a valid text the
        // error is not looked at.
        ok(valid || error.rfind("JSON at byte ", 0) == 0, "%s: error \"%s\"\n", c.text, error.c_str());
    }

    /* nesting is bounded: as deep as the bound reads, one deeper is refused (not a stack overflow) */
    for (int depth : { json::max_depth, json::max_depth + 1, 100000 })
    {
        // Builds nested empty arrays, so that depth 3 gives [[[]]]. The text is valid JSON at each
        // depth, which leaves the nesting bound as the only reason to refuse it.
        std::string text = std::string(depth, '[') + std::string(depth, ']');
        json::Value v;
        std::string error;
        const bool valid = json::parse(text, &v, &error);
        ok(valid == (depth <= json::max_depth), "depth %d: parsed %d (%s)\n", depth, valid, error.c_str());
    }

    json::Value v;
    std::string error;
    // Three kinds of escape in one string: a surrogate pair, a high surrogate with no partner, and
    // a plain two-byte character.
    ok(json::parse("\"\\ud83d\\ude00 \\ud800x \\u00e9\"", &v, &error), "escapes: %s\n", error.c_str());
    // The pair d83d, de00 joins to U+1F600, which is f0 9f 98 80 in UTF-8. The lone d800 becomes
    // U+FFFD (ef bf bd) without swallowing the x after it, and 00e9 becomes c3 a9.
    ok(v.string == "\xf0\x9f\x98\x80 \xef\xbf\xbdx \xc3\xa9", "escapes read as %s\n", v.string.c_str());
    // Reuses v, which held a string until now, so the parse must also replace the earlier value.
    // The name a occurs twice and find must give 1, not 2; for a name that is not there it gives
    // null. The parse comes first in the chain so that nothing is looked up after a failed one.
    ok(json::parse("{\"a\":1,\"a\":2,\"b\":[3]}", &v, &error) && v.find("a")->number == 1 && v.find("b") &&
           !v.find("c"),
       "find gives the first member of a name\n");
}

// Checks the exact text written for strings and numbers. The strings are also parsed again, so the
// writer and the reader must agree on the escapes.
START_TEST(JsonWrite)
{
    static const struct
    {
        // The expected text includes the surrounding quotes. A slash is written as it is, although
        // the reader also takes it escaped, and byte 7f is written as an escape like the control
        // characters below 20.
        const char *raw;
        const char *written;
    } cases[] = {
        { "plain", "\"plain\"" },
        { "q\"b\\s/", "\"q\\\"b\\\\s/\"" },
        { "\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\\u007f\"" },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"" },
        /* each byte that is not part of valid UTF-8 becomes one U+FFFD */
        { "a\xff" "b", "\"a\xef\xbf\xbd" "b\"" },
        { "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
    };
    for (const auto &c : cases)
    {
        std::string out;
        json::write_string(out, c.raw);
        ok(out == c.written, "%s: wrote %s, expected %s\n", c.raw, out.c_str(), c.written);
        json::Value v;
        // The value read back is compared with valid_utf8 of the raw text, not with the raw text
        // itself, because bytes that are not UTF-8 were replaced on writing and cannot come back.
        // The null third argument shows that a caller may do without the error text.
        ok(json::parse(out, &v, nullptr) && v.string == json::valid_utf8(c.raw), "%s does not read back\n", out.c_str());
    }
    /* a NUL inside the text is kept */
    std::string out;
    // The length is given because a view made from the bare literal would end at the NUL and hold
    // only the a.
    json::write_string(out, std::string_view("a\0b", 3));
    ok(out == "\"a\\u0000b\"", "NUL written as %s\n", out.c_str());

    // 3221225477 does not fit a signed 32-bit integer and must still come out as plain digits, 0.4
    // must not show its binary rounding, and infinity, which JSON cannot express, is written as 0.
    static const struct
    {
        double value;
        const char *written;
    } numbers[] = { { 0, "0" }, { -3, "-3" }, { 3221225477.0, "3221225477" }, { 0.4, "0.4" }, { 123.25, "123.25" },
                    { HUGE_VAL, "0" } };
    for (const auto &n : numbers)
    {
        std::string text;
        json::write_number(text, n.value);
        ok(text == n.written, "number written as %s, expected %s\n", text.c_str(), n.written);
    }
}

/* A report with every member set, hostile texts included. */
static Report SampleReport(void)
{
    // ReportJson and ReportRefused both depend on these exact values and on the order of the three
    // tests: they name tests by index and search the written JSON for pieces of it. A change here
    // needs the matching change there.
    Report r;
    r.runner_version = "1.0.0.0";
    r.platform = "vantrel";
    r.os_version = "10.0.19045";
    r.machine = "TEST-PC";
    r.started = "2026-12-30T04:35:50Z";
    r.duration_s = 12.5;
    TestResult t = MakeTest("psapi_tests", "ListGrowth", Verdict::failed,
                            { Fail("ListGrowth.cpp", 42, "got <b>&\"x\"</b>"), Fail("a.c", 1, "todo", LineKind::todo) });
    t.left_files = { "sub dir/file.txt" };
    t.exit_status = 1;
    t.duration_s = 0.4;
    // The byte ff is not valid UTF-8, so this output does not survive the trip through JSON
    // unchanged; ReportJson allows for that when it compares.
    t.output = "ListGrowth.cpp:42: Test failed: got <b>&\"x\"</b>\n\tbytes \x01\xff\n";
    r.tests.push_back(t);
    TestResult c = MakeTest("shcore_api_tests", "IStreamFunctions", Verdict::crashed);
    // MakeTest sets counts on the tests it builds; taking them away makes this one write
    // "counts":null, which ReportRefused later searches for.
    c.counts.reset();
    // This is 0xc0000005 in decimal, the same value as the exception code below. It is above the
    // signed 32-bit range, so it also checks that the exit status is kept in a wider type.
    c.exit_status = 3221225477LL;
    c.exception = ExceptionInfo{ "0xc0000005", "EXCEPTION_ACCESS_VIOLATION" };
    r.tests.push_back(c);
    TestResult h = MakeTest("comdlg32_tests", "ItemDialog", Verdict::hung);
    h.counts.reset();
    // The empty name stands for an exception code without a known name; in the JSON it must become
    // null, and be empty again when read.
    h.exception = ExceptionInfo{ "0x80000100", "" };
    r.tests.push_back(h);
    return r;
}

// Writes the sample report, reads it back and compares the members, then takes the totals from the
// copy that was read, so a member lost on the way would show there too.
START_TEST(ReportJson)
{
    const Report r = SampleReport();
    const std::string text = report_to_json(r);
    Report back;
    std::string error;
    ok(report_from_json(text, &back, &error), "written report does not read back: %s\n", error.c_str());
    // The search text has no spaces and holds both members side by side, so it fixes the compact
    // form and their order as well as their values.
    ok(text.find("\"format\":\"vantrel-suite-report\",\"format_version\":1") != std::string::npos,
       "format members missing\n");
    ok(back.tests.size() == 3, "read %u tests\n", (unsigned)back.tests.size());
    // The checks below index tests 0 to 2, so a wrong number of tests has to end the function
    // here.
    if (back.tests.size() != 3)
        return;
    ok(back.runner_version == r.runner_version && back.platform == r.platform && back.os_version == r.os_version &&
           back.machine == r.machine && back.started == r.started && back.duration_s == r.duration_s,
       "run members differ\n");
    const TestResult &t = back.tests[0];
    ok(t.program == "psapi_tests" && t.test == "ListGrowth" && t.verdict == Verdict::failed && t.exit_status == 1 &&
           t.duration_s == 0.4 && t.left_files.size() == 1 && t.left_files[0] == "sub dir/file.txt",
       "first test's members differ\n");
    ok(t.counts && t.counts->executed == 11 && t.counts->passed == 10 && t.counts->failures == 1 &&
           t.counts->todo == 0 && t.counts->skipped == 0,
       "counts differ\n");
    ok(t.lines.size() == 2 && t.lines[0].file == "ListGrowth.cpp" && t.lines[0].line == 42 &&
           t.lines[0].message == "got <b>&\"x\"</b>" && t.lines[1].kind == LineKind::todo,
       "lines differ\n");
    // The expected text is the original output with its ff byte replaced by U+FFFD; the tab, the
    // newlines and the 01 byte must come back as they were.
    ok(t.output == json::valid_utf8(r.tests[0].output), "output read back as %s\n", t.output.c_str());
    ok(!t.exception, "a null exception read as one\n");
    const TestResult &c = back.tests[1];
    ok(!c.counts && c.exception && c.exception->code == "0xc0000005" &&
           c.exception->name == "EXCEPTION_ACCESS_VIOLATION" && c.exit_status == 3221225477LL,
       "crashed test read back wrong\n");
    ok(back.tests[2].exception && back.tests[2].exception->name.empty() &&
           text.find("\"code\":\"0x80000100\",\"name\":null") != std::string::npos,
       "an exception without a name is not written with a null name\n");

    const Totals totals = report_totals(back);
    // Only the first test has counts, so checks is its 11 and failures its 1; the crashed and the
    // hung test add to the verdict counts alone. It is also the only test with a left file.
    ok(totals.tests == 3 && totals.by_verdict[(int)Verdict::failed] == 1 && totals.by_verdict[(int)Verdict::crashed] == 1 &&
           totals.by_verdict[(int)Verdict::hung] == 1 && totals.checks == 11 && totals.failures == 1 &&
           totals.with_left_files == 1,
       "totals wrong\n");
}

// Damages a valid report in one place per case and checks that reading fails with an error that
// begins with the path of the member, such as tests[0].lines[1].kind.
START_TEST(ReportRefused)
{
    /* each case replaces one piece of a valid report; the error names the member */
    static const struct
    {
        // The text to find, what replaces it, and how the error must begin. A null error means
        // that the changed report must still be read.
        const char *from, *to, *error;
    } cases[] = {
        { "\"format\":\"vantrel-suite-report\"", "\"format\":\"other\"", "format: " },
        { "\"format_version\":1", "\"format_version\":2", "format_version: " },
        { "\"format_version\":1", "\"format_version\":1.5", "format_version: expected an integer" },
        { "\"platform\":\"vantrel\"", "\"platform\":7", "platform: expected a string" },
        { "\"machine\":\"TEST-PC\",", "", "machine: missing" },
        { "\"duration_s\":12.5", "\"duration_s\":\"12\"", "duration_s: expected a number" },
        { "\"verdict\":\"failed\"", "\"verdict\":\"fine\"", "tests[0].verdict: unknown verdict" },
        { "\"executed\":11", "\"executed\":null", "tests[0].counts.executed: expected an integer" },
        { "\"left_files\":[\"sub dir/file.txt\"]", "\"left_files\":[1]", "tests[0].left_files[0]: expected a string" },
        { "\"kind\":\"todo\"", "\"kind\":\"warning\"", "tests[0].lines[1].kind: unknown kind" },
        { "\"line\":42", "\"line\":\"42\"", "tests[0].lines[0].line: expected an integer" },
        { "\"code\":\"0xc0000005\"", "\"code\":5", "tests[1].exception.code: expected a string" },
        { "\"program\":\"shcore_api_tests\",\"test\":\"IStreamFunctions\"",
          "\"program\":\"psapi_tests\",\"test\":\"ListGrowth\"", "tests[1]: the same program and test" },
        { "\"counts\":null", "\"counts\":[]", "tests[1].counts: expected an object or null" },
        { "\"output\":\"\"", "\"output\":\"\\ud800\"", nullptr }, /* a lone surrogate escape reads as U+FFFD */
    };
    const std::string valid = report_to_json(SampleReport());
    for (const auto &c : cases)
    {
        std::string text = valid;
        // find gives the first occurrence, and that decides which test a case touches:
        // "counts":null is first met in tests[1], because tests[0] has counts.
        const size_t at = text.find(c.from);
        ok(at != std::string::npos, "%s is not in the report\n", c.from);
        // A piece that is missing, for instance after a change to SampleReport or to the writer,
        // fails the check above; replacing at npos would throw, so the case ends here.
        if (at == std::string::npos)
            continue;
        text.replace(at, strlen(c.from), c.to);
        Report r;
        std::string error;
        const bool read = report_from_json(text, &r, &error);
        ok(read == (c.error == nullptr), "%s: read %d (%s)\n", c.to, read, error.c_str());
        // The conditional in the arguments is needed because they are evaluated even when the
        // check passes, and a null error must not reach %s.
        ok(!c.error || error.rfind(c.error, 0) == 0,
           "%s: error \"%s\", expected \"%s...\"\n", c.to, error.c_str(), c.error ? c.error : "");
    }
    Report r;
    std::string error;
    // An empty array is valid JSON, so the refusal comes from the report's own rules, and
    // (document) takes the place of a member path at the top level.
    ok(!report_from_json("[]", &r, &error) && error == "(document): expected an object", "array: %s\n", error.c_str());
    // The cut text is 10 bytes long, so the position in the error is the end of the text, counted
    // from 0, where a value should have begun.
    ok(!report_from_json("{\"format\":", &r, &error) && error.rfind("JSON at byte 10", 0) == 0, "cut: %s\n",
       error.c_str());
}

// Compares two reports of at most one test each per table row, checking the group, the unmatched
// lines and the exit status; then a pair of four-test reports for the order of the rows and the
// text.
START_TEST(Compare)
{
    const ReportLine l1 = Fail("x.c", 10, "one"), l2 = Fail("x.c", 20, "two"), l1b = Fail("x.c", 11, "one");
    const ReportLine todo = Fail("x.c", 30, "known", LineKind::todo);
    static const Verdict P = Verdict::passed, F = Verdict::failed, C = Verdict::crashed, B = Verdict::broken;
    const struct
    {
        // The source line of the table row, given to kelptest_set_location before each check so
        // that a failure points at the row and not at the shared loop.
        int line;
        bool in_a, in_b;
        TestResult a, b;
        CompareGroup group;
        // How many failure lines have no partner in the other report. With l1 in A and l1 twice in
        // B, one pair matches and one line is left over in B, giving 0 and 1.
        size_t only_a, only_b;
        // 1 when B has something new that is bad: an unmatched failure line, or a test that does
        // not pass there but does in A or is absent from it. Going from failed to crashed with the
        // same lines gives 0.
        int exit;
    } cases[] = {
        { __LINE__, true, true, MakeTest("p", "t", P), MakeTest("p", "t", P), CompareGroup::same, 0, 0, 0 },
        { __LINE__, true, true, MakeTest("p", "t", P), MakeTest("p", "t", F, { l1 }), CompareGroup::only_b, 0, 1, 1 },
        { __LINE__, true, true, MakeTest("p", "t", F, { l1 }), MakeTest("p", "t", P), CompareGroup::only_a, 1, 0, 0 },
        { __LINE__, true, true, MakeTest("p", "t", F, { l1 }), MakeTest("p", "t", F, { l1 }), CompareGroup::same, 0, 0, 0 },
        /* the same message at another line is another line */
        { __LINE__, true, true, MakeTest("p", "t", F, { l1 }), MakeTest("p", "t", F, { l1b }), CompareGroup::both, 1, 1, 1 },
        /* B lost a failure line: different, but nothing new in B */
        { __LINE__, true, true, MakeTest("p", "t", F, { l1, l2 }), MakeTest("p", "t", F, { l2 }), CompareGroup::both, 1, 0, 0 },
        /* repeated lines match one for one */
        { __LINE__, true, true, MakeTest("p", "t", F, { l1 }), MakeTest("p", "t", F, { l1, l1 }), CompareGroup::both, 0, 1, 1 },
        { __LINE__, true, true, MakeTest("p", "t", F, { l1, l1 }), MakeTest("p", "t", F, { l1, l1 }), CompareGroup::same, 0, 0, 0 },
        /* the same lines, another verdict */
        { __LINE__, true, true, MakeTest("p", "t", F, { l1 }), MakeTest("p", "t", C, { l1 }), CompareGroup::both, 0, 0, 0 },
        /* todo lines are not failure lines */
        { __LINE__, true, true, MakeTest("p", "t", P, { todo }), MakeTest("p", "t", P), CompareGroup::same, 0, 0, 0 },
        /* a test that only one run holds */
        { __LINE__, false, true, TestResult(), MakeTest("p", "t", B), CompareGroup::only_b, 0, 0, 1 },
        { __LINE__, true, false, MakeTest("p", "t", F, { l1 }), TestResult(), CompareGroup::only_a, 1, 0, 0 },
        { __LINE__, false, true, TestResult(), MakeTest("p", "t", P), CompareGroup::same, 0, 0, 0 },
    };
    for (const auto &c : cases)
    {
        Report a, b;
        // A side marked absent gets an empty report; the TestResult() in its table row only fills
        // the place and is never compared.
        if (c.in_a)
            a.tests.push_back(c.a);
        if (c.in_b)
            b.tests.push_back(c.b);
        const Comparison cmp = compare_reports(a, b);
        kelptest_set_location(__FILE__, c.line);
        kelptest_ok(cmp.rows.size() == 1, "%u rows\n", (unsigned)cmp.rows.size());
        if (cmp.rows.size() != 1)
            continue;
        const CompareRow &row = cmp.rows[0];
        kelptest_set_location(__FILE__, c.line);
        kelptest_ok(row.group == c.group && row.only_in_a.size() == c.only_a && row.only_in_b.size() == c.only_b &&
                        row.a.present == c.in_a && row.b.present == c.in_b,
                    "group %s, %u only in A, %u only in B\n", compare_group_key(row.group),
                    (unsigned)row.only_in_a.size(), (unsigned)row.only_in_b.size());
        kelptest_set_location(__FILE__, c.line);
        kelptest_ok(comparison_exit_status(cmp) == c.exit, "exit status %d\n", comparison_exit_status(cmp));
    }

    /* groups in their order, tests by name inside them; the sizes add up */
    Report a, b;
    // Both lists are out of order, and differently, so the result cannot depend on either. q:a and
    // q:z fail only in B, p:b fails only in A, and p:a passes in both.
    a.tests = { MakeTest("q", "z", P), MakeTest("p", "b", F, { l1 }), MakeTest("q", "a", P), MakeTest("p", "a", P) };
    b.tests = { MakeTest("q", "a", F, { l2 }), MakeTest("p", "a", P), MakeTest("q", "z", F, { l1 }), MakeTest("p", "b", P) };
    const Comparison cmp = compare_reports(a, b);
    std::string order;
    for (const CompareRow &row : cmp.rows)
        order += row.program + ":" + row.test + " ";
    ok(order == "q:a q:z p:b p:a ", "order %s\n", order.c_str());
    // The sizes are indexed in the order the groups are shown: only B, only A, both, same. Here 2
    // + 1 + 0 + 1 makes the four rows.
    ok(cmp.group_size[0] == 2 && cmp.group_size[1] == 1 && cmp.group_size[2] == 0 && cmp.group_size[3] == 1,
       "group sizes %lld %lld %lld %lld\n", cmp.group_size[0], cmp.group_size[1], cmp.group_size[2], cmp.group_size[3]);
    // Taken before the message in b is changed below, so the last check still sees the plain
    // "two".
    const std::string text = comparison_to_text(cmp);
    /* what a report holds reaches the terminal without its control characters */
    b.tests[0].lines[0].message = "two \x1b[31mred\x07";
    // The escape and bell characters each become U+FFFD, while the [31m between them stays as
    // ordinary, harmless text.
    const std::string escaped = comparison_to_text(compare_reports(a, b));
    ok(escaped.find("x.c:20: two \xef\xbf\xbd[31mred\xef\xbf\xbd\n") != std::string::npos, "text:\n%s", escaped.c_str());
    // Tests in the same group are left out of the text, so p a must not appear in it.
    ok(text.find("== fails only in B ==\nq a\n") != std::string::npos && text.find("  only in B: x.c:20: two\n") != std::string::npos &&
           text.find("p a\n") == std::string::npos,
       "text:\n%s", text.c_str());
}
