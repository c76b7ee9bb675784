/*
 * rules.cpp - the runner's pure rules: selection, output parsing, verdicts, console lines,
 * command line and the submission's small pieces.
 */
#include "rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "json.h"

namespace suite {

namespace {

/* The harness's kinds of reported lines, after the location prefix. */
const struct
{
    // The text includes its closing ": ", so what is left of the line after taking it is the bare
    // message. The first entry that fits wins; none of the four texts is a prefix of another, so
    // their order does not matter.
    const char *text;
    LineKind kind;
} line_kinds[] = {
    { "Test failed: ", LineKind::failure },
    { "Test marked todo: ", LineKind::todo },
    { "Test succeeded inside todo block: ", LineKind::todo_passed },
    { "Tests skipped: ", LineKind::skip },
};

// Tested after "Test failed: " has been taken off, and it stays in the message: "Test failed:
// unhandled ..." becomes a crash line whose message still starts with "unhandled ".
const char crash_text[] = "unhandled ";

/* The common exception codes and their names. */
const struct
{
    // As wide and as unsigned as ProcessEnd::code, so codes with the top bit set compare as they
    // are, without sign extension.
    unsigned long long code;
    const char *name;
} exception_names[] = {
    { 0x80000001, "EXCEPTION_GUARD_PAGE" },
    { 0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT" },
    { 0x80000003, "EXCEPTION_BREAKPOINT" },
    { 0x80000004, "EXCEPTION_SINGLE_STEP" },
    { 0xc0000005, "EXCEPTION_ACCESS_VIOLATION" },
    { 0xc0000006, "EXCEPTION_IN_PAGE_ERROR" },
    { 0xc0000008, "EXCEPTION_INVALID_HANDLE" },
    { 0xc000001d, "EXCEPTION_ILLEGAL_INSTRUCTION" },
    { 0xc0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION" },
    { 0xc0000026, "EXCEPTION_INVALID_DISPOSITION" },
    { 0xc000008c, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED" },
    { 0xc000008d, "EXCEPTION_FLT_DENORMAL_OPERAND" },
    { 0xc000008e, "EXCEPTION_FLT_DIVIDE_BY_ZERO" },
    { 0xc000008f, "EXCEPTION_FLT_INEXACT_RESULT" },
    { 0xc0000090, "EXCEPTION_FLT_INVALID_OPERATION" },
    { 0xc0000091, "EXCEPTION_FLT_OVERFLOW" },
    { 0xc0000092, "EXCEPTION_FLT_STACK_CHECK" },
    { 0xc0000093, "EXCEPTION_FLT_UNDERFLOW" },
    { 0xc0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO" },
    { 0xc0000095, "EXCEPTION_INT_OVERFLOW" },
    { 0xc0000096, "EXCEPTION_PRIV_INSTRUCTION" },
    { 0xc00000fd, "EXCEPTION_STACK_OVERFLOW" },
    { 0xc0000135, "STATUS_DLL_NOT_FOUND" },
    { 0xc0000139, "STATUS_ENTRYPOINT_NOT_FOUND" },
    { 0xc000013a, "STATUS_CONTROL_C_EXIT" },
    { 0xc0000142, "STATUS_DLL_INIT_FAILED" },
    { 0xc0000374, "STATUS_HEAP_CORRUPTION" },
    { 0xc0000409, "STATUS_STACK_BUFFER_OVERRUN" },
    { 0xc0000417, "STATUS_INVALID_CRUNTIME_PARAMETER" },
};

// ASCII digits only, whatever the locale, and defined for negative char values too, which
// isdigit() is not.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* Reads an optionally signed decimal number at the front of s and drops it from s. */
bool take_number(std::string_view &s, long long *value)
{
    // Works on an index, so that a failure leaves both s and *value untouched and the caller can
    // try another reading of the same text.
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        i++;
    // At least one digit has to follow: an empty text and a lone "-" both fail here.
    if (i >= s.size() || !is_digit(s[i]))
        return false;
    long long v = 0;
    for (; i < s.size() && is_digit(s[i]); i++)
    {
        // Checked before the multiplication: v is at most 10^14 here, so the next value is at most
        // 10^15 + 9 and cannot overflow a long long. A longer number makes the whole read fail; it
        // is not cut short.
        if (v > 100000000000000LL)
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = negative ? -v : v;
    s.remove_prefix(i);
    return true;
}

// Drops the prefix from s when s starts with it, and otherwise leaves s alone. The parsers below
// rely on this: they chain calls with && to walk along a line and use || to try another wording at
// the same place. An empty prefix succeeds and drops nothing.
bool take(std::string_view &s, std::string_view prefix)
{
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

/* Calls f for each line of text, without its "\n" or "\r\n". */
template <typename F> void for_each_line(std::string_view text, F f)
{
    // An empty text gives no call, and a final "\n" does not add an empty last line: "a\n\nb"
    // gives "a", "" and "b", while "a\n" gives just "a". A last line without a newline is still
    // passed on.
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

/* Console text padded to a width (of bytes: names are ASCII in practice). */
std::string pad(std::string_view s, size_t width)
{
    // The length is measured after console_text, since that is what gets printed. Longer text is
    // kept whole, so it pushes its row out of line but loses nothing.
    std::string out = console_text(s);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

// Looks at the program part alone: "name:List*" still counts as naming its program exactly.
bool pattern_has_wildcard(const Pattern &p)
{
    return p.program.find('*') != std::string::npos;
}

} // namespace

bool wildcard_match(std::string_view pattern, std::string_view text)
{
    /* the classic two-pointer walk: on a mismatch go back to just after the last '*' */
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    // For "a*bc" on "abbc": the star first stands for nothing, "b" matches, then "c" meets the
    // second "b". The walk goes back to the pattern's "b" with the star now covering one
    // character, and "bc" matches the rest. Only the last star needs remembering, because giving
    // more text to an earlier one could not help where the last one fails.
    while (t < text.size())
    {
        // The star is tested before the literal comparison, so that a '*' in the text does not use
        // up the pattern's star as an ordinary character. A pattern therefore has no way to ask
        // for a literal '*'.
        if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            mark = t;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
            p++, t++;
        else if (star != std::string_view::npos)
        {
            p = star + 1;
            t = ++mark;
        }
        else
            return false;
    }
    // The text is used up; stars left over match nothing at all, while any other leftover
    // character means no match.
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

Pattern parse_pattern(std::string_view text)
{
    // Splits at the first colon, so later colons belong to the test part. Without a colon,
    // substr(0, npos) takes the whole text and test stays unset. "prog:" is different: its test
    // part is set but empty, and matches only an empty test name.
    Pattern p;
    const size_t colon = text.find(':');
    p.program = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos)
        p.test = std::string(text.substr(colon + 1));
    return p;
}

std::optional<std::string> program_of_file(std::string_view file, std::string_view suffix, const Selection &selection)
{
    /* the suffix in any case: the platform's file names do not tell case apart */
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The length test comes first because the subtraction from file.end() would otherwise step in
    // front of the name. With <= it also turns away a file that is nothing but the suffix.
    if (file.size() <= suffix.size() ||
        !std::equal(suffix.begin(), suffix.end(), file.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [&](char a, char b) { return lower(a) == lower(b); }))
        return std::nullopt;
    const std::string name(file.substr(0, file.size() - suffix.size()));
    const std::string_view tests = "_tests";
    // Unlike the suffix, this ending is compared with case, and something has to stand before it:
    // "net_tests.EXE" with the suffix ".exe" gives "net_tests", while "_tests.exe" gives nothing.
    if (name.size() > tests.size() && name.compare(name.size() - tests.size(), tests.size(), tests) == 0)
        return name;
    // rfind with position 0 is a starts-with test. A name that passes it still needs an --only
    // pattern equal to it, so a pattern such as "harness*" does not bring a self-test program in.
    if (name.rfind("harness_selftest", 0) == 0)
        for (const Pattern &p : selection.only)
            if (!pattern_has_wildcard(p) && p.program == name)
                return name;
    return std::nullopt;
}

bool program_selected(const Selection &selection, const std::string &program)
{
    // An exclude pattern with a test part removes some of the program's tests at most, so it
    // cannot rule out the program here; test_selected applies it to each test later.
    for (const Pattern &p : selection.exclude)
        if (!p.test && wildcard_match(p.program, program))
            return false;
    if (selection.only.empty())
        return true;
    // The test part is ignored on purpose: "prog:Name" makes prog worth listing, and test_selected
    // then picks Name from the list.
    for (const Pattern &p : selection.only)
        if (wildcard_match(p.program, program))
            return true;
    return false;
}

bool test_selected(const Selection &selection, const std::string &program, const std::string &test)
{
    auto matches = [&](const Pattern &p) {
        return wildcard_match(p.program, program) && (!p.test || wildcard_match(*p.test, test));
    };
    // Exclusion is decided first and so wins over --only: with --only "a_tests" and --exclude
    // "a_tests:Slow*", the test SlowCopy is left out although the first pattern names its program.
    if (std::any_of(selection.exclude.begin(), selection.exclude.end(), matches))
        return false;
    return selection.only.empty() || std::any_of(selection.only.begin(), selection.only.end(), matches);
}

std::optional<std::vector<std::string>> parse_test_list(std::string_view output)
{
    std::vector<std::string> names;
    bool header = false;
    for_each_line(output, [&](std::string_view line) {
        // Lines before the header are passed over, so other output of the program in front of the
        // list does no harm. After it, a name is a line with exactly four leading spaces; deeper
        // indentation and unindented text are skipped.
        if (!header)
            header = line == "Valid test names:";
        else if (line.size() > 4 && line.substr(0, 4) == "    " && line[4] != ' ')
            names.emplace_back(line.substr(4));
    });
    // A header with no names below it gives an empty list, which callers can tell from the missing
    // header reported here.
    if (!header)
        return std::nullopt;
    return names;
}

std::optional<ReportLine> parse_report_line(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    /* "<file>:<line>: ": the first ':' followed by digits and ": " ends the file name */
    for (size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1))
    {
        // In "C:\src\a.c:12: Test failed: x" the colon after the drive letter is not followed by a
        // digit, so the search moves on to the one before 12. The digit is checked separately
        // because take_number would also accept a minus sign. A colon at position 0 would leave
        // the file name empty and is passed over.
        std::string_view rest = line.substr(colon + 1);
        long long number;
        if (colon == 0 || rest.empty() || !is_digit(rest[0]) || !take_number(rest, &number) || !take(rest, ": "))
            continue;
        for (const auto &k : line_kinds)
        {
            // Each kind is tried on a fresh copy, so the text after the location is intact for the
            // next one.
            std::string_view message = rest;
            if (!take(message, k.text))
                continue;
            ReportLine l;
            l.file = std::string(line.substr(0, colon));
            l.line = number;
            l.kind = k.kind;
            if (k.kind == LineKind::failure && message.substr(0, sizeof(crash_text) - 1) == crash_text)
                l.kind = LineKind::crash;
            l.message = std::string(message);
            return l;
        }
        // The first location found settles the line: when none of the known texts follows it,
        // later colons are not tried, so a location quoted inside some other message is not taken
        // for the line's own.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Counts> parse_summary(std::string_view output, std::string_view test)
{
    std::optional<Counts> found;
    for_each_line(output, [&](std::string_view s) {
        // A fresh Counts for each line, and s is the lambda's own copy: a line that breaks off
        // halfway through the chain leaves neither half-read numbers nor a change to an earlier
        // result.
        Counts c;
        // The ": " straight after the name keeps a test "List" from claiming the summary of
        // "ListGrowth". The final comparison with " skipped." is for equality, so text after the
        // sentence disqualifies the line.
        if (take(s, test) && take(s, ": ") && take_number(s, &c.executed) && take(s, " tests executed (") &&
            take_number(s, &c.todo) && take(s, " marked as todo, ") && take_number(s, &c.failures) &&
            (take(s, " failures), ") || take(s, " failure), ")) && take_number(s, &c.skipped) && s == " skipped.")
        {
            c.passed = c.executed - c.todo - c.failures;
            found = c;
        }
    });
    return found;
}

std::optional<ReportLine> parse_child_line(std::string_view line, std::string_view test)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view rest = line;
    long long number;
    // An empty test name, the default of parse_report_lines, has to be refused: taking an empty
    // prefix succeeds, and any line starting with ": " would get through to the next check.
    if (test.empty() || !take(rest, test) || !take(rest, ": "))
        return std::nullopt;
    std::string_view message = rest;
    // 17 is the length of " in child process"; asking for more than that means at least one
    // character of the code must stand between "0x" and the ending.
    const bool known = rest == "child process wait failed" ||
                       (take(rest, "exception 0x") && rest.size() > 17 && rest.substr(rest.size() - 17) == " in child process") ||
                       (take_number(rest, &number) && rest == " failures in child process");
    if (!known)
        return std::nullopt;
    // The file name and line number are left at their defaults, and the message is the text after
    // "<test>: ".
    ReportLine l;
    l.kind = LineKind::failure;
    l.message = std::string(message);
    return l;
}

std::vector<ReportLine> parse_report_lines(std::string_view output, std::string_view test)
{
    std::vector<ReportLine> lines;
    // The located form is tried first, and a line gives at most one entry. Lines of neither form
    // are ordinary output and are dropped from the list.
    for_each_line(output, [&](std::string_view line) {
        if (auto l = parse_report_line(line))
            lines.push_back(std::move(*l));
        else if (auto c = parse_child_line(line, test))
            lines.push_back(std::move(*c));
    });
    return lines;
}

void OutputCapture::append(const char *data, size_t size)
{
    // The head fills up once and then stays as it is; whatever does not fit goes on to the tail.
    // At every moment the head, left_out_ bytes and the tail together account for everything
    // appended, in that order.
    const size_t room = head_.size() < head_limit_ ? head_limit_ - head_.size() : 0;
    const size_t to_head = std::min(room, size);
    head_.append(data, to_head);
    tail_.append(data + to_head, size - to_head);
    /* the tail is cut back now and then, not on every append */
    if (tail_.size() > 2 * tail_limit_ + 65536)
    {
        // With the default 4 MiB limit, the tail may grow to 8 MiB and 64 KiB before it is cut
        // back to 4 MiB. Moving the kept bytes is thus paid for by at least as many new ones,
        // while memory stays bounded apart from the size of one append.
        const size_t cut = tail_.size() - tail_limit_;
        left_out_ += cut;
        tail_.erase(0, cut);
    }
}

std::string OutputCapture::take()
{
    // append lets the tail run past its limit, so it is brought down to the real limit here,
    // before the left-out count is looked at.
    if (tail_.size() > tail_limit_)
    {
        const size_t cut = tail_.size() - tail_limit_;
        left_out_ += cut;
        tail_.erase(0, cut);
    }
    // While nothing has been left out, the result is exactly what was appended, with no marker and
    // no line dropped.
    std::string out = std::move(head_);
    if (left_out_)
    {
        /* the kept end starts with a whole line */
        const size_t newline = tail_.find('\n');
        // The cut can fall inside a line, and the rest of such a line could be misread by the line
        // parsers. A tail without any newline is one partial line and goes entirely; the dropped
        // bytes are added to the count that the marker prints.
        const size_t partial = newline == std::string::npos ? tail_.size() : newline + 1;
        left_out_ += partial;
        tail_.erase(0, partial);
        // The head may also stop in the middle of a line; this newline puts the marker on a line
        // of its own. It is not part of the test's output or of the count.
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += "[suite_runner: " + std::to_string(left_out_) + " bytes of output left out here]\n";
    }
    out += tail_;
    // A moved-from string is valid but its content is unspecified, so the head has to be cleared
    // explicitly for the capture to start again empty.
    head_.clear();
    tail_.clear();
    left_out_ = 0;
    return out;
}

const char *exception_name(unsigned long long code)
{
    for (const auto &e : exception_names)
        if (e.code == code)
            return e.name;
    // An empty string and not a null pointer, because judge builds a std::string from the result.
    return "";
}

Verdict judge(const ProcessEnd &end, const std::optional<Counts> &counts, std::optional<ExceptionInfo> *exception)
{
    // Cleared first, so that a result from an earlier call does not survive on the paths that set
    // no exception.
    exception->reset();
    switch (end.kind)
    {
    case ProcessEnd::Kind::not_started:
        return Verdict::broken;
    // The kind of end decides before the counts are looked at: a test that printed its summary and
    // then did not exit is hung, not passed.
    case ProcessEnd::Kind::timed_out:
        return Verdict::hung;
    case ProcessEnd::Kind::signalled:
        *exception = ExceptionInfo{ "signal " + std::to_string(end.code), end.signal_name };
        return Verdict::crashed;
    case ProcessEnd::Kind::exited:
        break;
    }
    // Exit codes from 0 to 255 are left for the comparison with the summary; anything larger is a
    // crash even when a summary was printed. 0xc0000005 gives the code text "0xc0000005" and the
    // name EXCEPTION_ACCESS_VIOLATION.
    if (end.code > 255)
    {
        char code[32];
        snprintf(code, sizeof(code), "0x%08llx", end.code);
        *exception = ExceptionInfo{ code, exception_name(end.code) };
        return Verdict::crashed;
    }
    if (!counts)
        return Verdict::broken;
    const long long expected = std::min<long long>(std::max<long long>(counts->failures, 0), 255);
    if (static_cast<long long>(end.code) != expected)
        return Verdict::broken;
    // The status agrees with the summary at this point, so 0 means that the summary counted no
    // failures.
    return end.code == 0 ? Verdict::passed : Verdict::failed;
}

void judge_test(TestResult *test, const ProcessEnd &end)
{
    // The caller must have filled in output and test already. The counts have to be read before
    // judge, which compares them with the exit status; the reported lines are collected for the
    // report and do not influence the verdict.
    test->counts = parse_summary(test->output, test->test);
    test->lines = parse_report_lines(test->output, test->test);
    test->verdict = judge(end, test->counts, &test->exception);
    switch (end.kind)
    {
    case ProcessEnd::Kind::exited:
        // An exception code stays positive in the wider type: 0xc0000005 is stored as 3221225477.
        test->exit_status = static_cast<long long>(end.code);
        break;
    case ProcessEnd::Kind::signalled: /* as a POSIX shell shows it */
        // Signal 11, for example, is stored as 139.
        test->exit_status = 128 + static_cast<long long>(end.code);
        break;
    default:
        // A timed-out or unstarted test has no status of its own. This 0 does not mean success;
        // the verdict has to be read with it.
        test->exit_status = 0;
    }
}

std::string progress_line(size_t index, size_t total, const TestResult &test, size_t program_width,
                          size_t test_width)
{
    char buf[128];
    const std::string count = std::to_string(total), number = std::to_string(index);
    // The index is padded to the digits of the total, so the columns stay put during a run: test 7
    // of 41 starts with "[ 7/41] ". The comparison avoids a wrap-around of the unsigned
    // subtraction if the index has more digits.
    std::string out = "[" + std::string(count.size() > number.size() ? count.size() - number.size() : 0, ' ') +
                      number + "/" + count + "] ";
    out += pad(test.program, program_width) + " " + pad(test.test, test_width) + " " +
           pad(verdict_name(test.verdict), 7);
    // Both forms fill the same columns, so a test without a summary shows "-" where the number
    // would end.
    if (test.counts)
        snprintf(buf, sizeof(buf), " %4lld checks %5.1f s", test.counts->executed, test.duration_s);
    else
        snprintf(buf, sizeof(buf), "    - checks %5.1f s", test.duration_s);
    out += buf;
    if (test.exception)
        out += "  " + test.exception->code + (test.exception->name.empty() ? "" : " " + test.exception->name);
    if (!test.left_files.empty())
        out += "  left files: " + std::to_string(test.left_files.size());
    return out;
}

std::string summary_table(const Report &report)
{
    std::vector<std::string> programs;
    size_t width = 7; /* "program" */
    // Programs keep the order in which the report first mentions them, and the column grows to the
    // longest name.
    for (const TestResult &t : report.tests)
        if (std::find(programs.begin(), programs.end(), t.program) == programs.end())
        {
            programs.push_back(t.program);
            width = std::max(width, t.program.size());
        }

    char buf[256];
    auto row = [&](const std::string &name, const Totals &t) {
        // The field widths match the headings below, and by_verdict is read in the order passed,
        // failed, crashed, hung, broken. A column added or moved has to change in the heading, the
        // row and the closing sentence together.
        snprintf(buf, sizeof(buf), " %5lld %6lld %6lld %7lld %4lld %6lld %4lld %8lld %8lld %5lld %7lld %7.1f s\n",
                 t.tests, t.by_verdict[0], t.by_verdict[1], t.by_verdict[2], t.by_verdict[3], t.by_verdict[4],
                 t.with_left_files, t.checks, t.failures, t.todo, t.skipped, t.duration_s);
        return pad(name, width) + buf;
    };
    std::string out = pad("program", width) +
                      " tests passed failed crashed hung broken left   checks failures  todo skipped      time\n";
    for (const std::string &program : programs)
    {
        // Each row's numbers come from a temporary report holding just that program's tests, so
        // rows and total go through the same report_totals.
        Report part;
        for (const TestResult &t : report.tests)
            if (t.program == program)
                part.tests.push_back(t);
        out += row(program, report_totals(part));
    }
    const Totals all = report_totals(report);
    out += row("total", all);
    // The time in this sentence is the report's own duration_s, while the total row shows the one
    // from report_totals.
    snprintf(buf, sizeof(buf),
             "\n%lld tests: %lld passed, %lld failed, %lld crashed, %lld hung, %lld broken; %lld left files; "
             "%lld checks, %lld failures, %lld todo, %lld skipped; %.1f s\n",
             all.tests, all.by_verdict[0], all.by_verdict[1], all.by_verdict[2], all.by_verdict[3], all.by_verdict[4],
             all.with_left_files, all.checks, all.failures, all.todo, all.skipped, report.duration_s);
    out += buf;
    return out;
}

std::string quote_argument(std::string_view argument)
{
    // An argument without these characters is passed as it is, backslashes included. An empty one
    // has to be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    /* backslashes are literal unless they come before a quote, where each one is doubled */
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : argument)
    {
        // Backslashes are counted and held back, since how they are written depends on the
        // character after the run.
        if (c == '\\')
        {
            backslashes++;
            continue;
        }
        // Doubles the waiting backslashes and adds one to escape the quote itself: a\"b becomes
        // "a\\\"b". Before another character the run is written unchanged.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

bool parse_options(const std::vector<std::string> &args, Options *o, std::string *error)
{
    *o = Options();
    auto value = [&](size_t &i, std::string *out) {
        // An empty value counts as a missing one. On success i moves on to the value, so the main
        // loop does not read it again as an option.
        if (i + 1 >= args.size() || args[i + 1].empty())
        {
            *error = args[i] + " needs a value";
            return false;
        }
        *out = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size(); i++)
    {
        const std::string &a = args[i];
        std::string v;
        if (a == "--list")
            o->list = true;
        else if (a == "--help" || a == "-h" || a == "/?")
            o->help = true;
        else if (a == "--only" || a == "--exclude")
        {
            if (!value(i, &v))
                return false;
            (a == "--only" ? o->selection.only : o->selection.exclude).push_back(parse_pattern(v));
        }
        else if (a == "--timeout")
        {
            if (!value(i, &v))
                return false;
            char *end = nullptr;
            const double seconds = strtod(v.c_str(), &end);
            // *end catches text after the number and text that is no number at all, as v is not
            // empty. Writing !(seconds > 0) also refuses NaN, for which every comparison is false;
            // infinity fails the upper bound of 604800 seconds.
            if (!end || *end || !(seconds > 0) || seconds > 7 * 86400)
            {
                *error = "--timeout needs a number of seconds above 0 (at most a week), not " + v;
                return false;
            }
            o->timeout_s = seconds;
        }
        else if (a == "--platform")
        {
            if (!value(i, &v))
                return false;
            if (v != "windows" && v != "vantrel" && v != "kelp")
            {
                *error = "--platform is windows, vantrel or kelp, not " + v;
                return false;
            }
            o->platform = v;
        }
        else if (a == "--compare")
        {
            // Both names are taken in one step, so compare_a and compare_b are either both set or
            // both unset, and the check after the loop needs to look at the first alone.
            if (i + 2 >= args.size())
            {
                *error = "--compare needs two report files";
                return false;
            }
            o->compare_a = args[++i];
            o->compare_b = args[++i];
        }
        else
        {
            // The options that simply store one text share this path. Given twice, the last value
            // stays, whereas --only and --exclude add up.
            std::optional<std::string> *target = a == "--json"         ? &o->json
                                                 : a == "--junit"      ? &o->junit
                                                 : a == "--html"       ? &o->html
                                                 : a == "--dir"        ? &o->dir
                                                 : a == "--submit"     ? &o->submit
                                                 : a == "--token-file" ? &o->token_file
                                                 : a == "--report"     ? &o->report
                                                                       : nullptr;
            if (!target)
            {
                *error = "unknown argument " + a;
                return false;
            }
            if (!value(i, &v))
                return false;
            *target = v;
        }
    }
    // Help skips the checks on combinations below, but not the errors of the loop above: an
    // unknown argument next to --help still fails.
    if (o->help)
        return true;
    if (o->compare_a)
    {
        if (o->list || o->json || o->junit || o->submit || o->report || o->dir || o->platform ||
            !o->selection.only.empty() || !o->selection.exclude.empty())
        {
            *error = "--compare takes only --html besides its two reports";
            return false;
        }
        return true;
    }
    if (o->submit && !o->token_file)
    {
        *error = "--submit needs --token-file";
        return false;
    }
    // Together with the check before it, this means that past this point --report comes with both
    // --submit and --token-file. When both stray options are given, the message names --report.
    if ((o->token_file || o->report) && !o->submit)
    {
        *error = std::string(o->report ? "--report" : "--token-file") + " goes with --submit";
        return false;
    }
    // An existing report is sent as it is, so options that choose tests or write new reports would
    // have nothing to act on and are refused instead of being ignored.
    if (o->report && (o->list || o->json || o->junit || o->html || o->platform || !o->selection.only.empty() ||
                      !o->selection.exclude.empty()))
    {
        *error = "--submit with --report sends an existing report; it runs nothing";
        return false;
    }
    return true;
}

const char *usage_text()
{
    return "Usage: suite_runner [options]\n"
           "Runs every test of the suite's programs (*_tests) beside it, each in a process and an empty\n"
           "working folder of its own, and reports on them.\n"
           "\n"
           "  --list                     print the tests that would run, and run nothing\n"
           "  --only PATTERN             run only what matches (repeatable)\n"
           "  --exclude PATTERN          leave out what matches (repeatable)\n"
           "                             PATTERN: program or program:test, '*' for any characters;\n"
           "                             the harness's self-test programs run only when named\n"
           "  --timeout SECONDS          end a test and everything it started after this (600)\n"
           "  --platform NAME            windows, vantrel or kelp: sets KELPTEST_PLATFORM for the tests\n"
           "  --dir FOLDER               the programs' folder (the runner's own by default)\n"
           "  --json FILE                write the run's report as JSON\n"
           "  --junit FILE               write it as JUnit XML\n"
           "  --html FILE                write it as an HTML page\n"
           "  --submit URL --token-file FILE\n"
           "                             send the JSON report to the results service after the run\n"
           "  --submit URL --token-file FILE --report FILE\n"
           "                             send an existing report, running nothing\n"
           "  --compare A.json B.json [--html FILE]\n"
           "                             set two reports side by side; exit status 1 when B has a\n"
           "                             failing test or failure line that A has not\n"
           "\n"
           "Exit status: 0 when every test passed (or the comparison found nothing new in B), 1 when\n"
           "a test did not pass (or B has a failure that A has not), 2 when the runner could not do\n"
           "what was asked (arguments, reports that cannot be read or written, a failed submission).\n";
}

bool parse_url(std::string_view text, Url *url, std::string *error)
{
    *url = Url();
    std::string_view s = text;
    // Checked over the whole text first, so no line break or other control character can end up in
    // the host or the path, whichever branch fills them.
    for (const char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
        {
            *error = "the URL holds a space, a control or a non-ASCII character";
            return false;
        }
    // The scheme sets the default port, which stays in place unless the URL names one. It is
    // compared with case, in lower case only.
    if (take(s, "https://"))
        url->https = true, url->port = 443;
    else if (take(s, "http://"))
        url->port = 80;
    else
    {
        *error = "the URL does not start with http:// or https://";
        return false;
    }
    const size_t slash = s.find('/');
    std::string_view authority = s.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    // Only the part before the first '/' is searched, so an '@' in the path is allowed.
    if (authority.find('@') != std::string_view::npos)
    {
        *error = "the URL holds a user name or password; the token file carries the credentials";
        return false;
    }
    std::string_view port;
    // An IPv6 address holds colons itself, so its brackets have to be dealt with before a colon
    // can be read as the start of a port. "[::1]:8080" gives the host "::1", without brackets, and
    // the port "8080".
    if (take(authority, "["))
    {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
        {
            *error = "the URL's IPv6 address has no ']'";
            return false;
        }
        url->host = std::string(authority.substr(0, close));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && !take(authority, ":"))
        {
            *error = "unexpected text after the URL's IPv6 address";
            return false;
        }
        port = authority;
    }
    else
    {
        const size_t colon = authority.find(':');
        url->host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (url->host.empty() || url->host.find_first_of("?#") != std::string::npos)
    {
        *error = "the URL has no host";
        return false;
    }
    // The second condition catches "host:", where a colon is present but the port is empty:
    // take_number then fails and the URL is refused. port[0] is read last, after a successful read
    // has shown that the port is not empty.
    if (!port.empty() || authority.find(':') != std::string_view::npos)
    {
        long long n = 0;
        std::string_view digits = port;
        if (!take_number(digits, &n) || !digits.empty() || n < 1 || n > 65535 || port[0] == '-')
        {
            *error = "the URL's port is not a number from 1 to 65535";
            return false;
        }
        url->port = static_cast<unsigned>(n);
    }
    if (path.find_first_of("?#") != std::string_view::npos)
    {
        *error = "the URL of the service takes no query or fragment";
        return false;
    }
    // "/api//" becomes "/api" and a lone "/" becomes empty, so a further path starting with '/'
    // can be appended without doubling the slash.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    url->path = std::string(path);
    return true;
}

bool is_loopback_host(std::string_view host)
{
    if (host == "localhost" || host == "::1")
        return true;
    /* 127.0.0.0/8 in dotted form */
    std::string_view s = host;
    if (!take(s, "127."))
        return false;
    // After "127." exactly three numbers up to 255 must follow, with a dot after the first two.
    // The short form "127.1" fails at the missing dot, and "127.0.0.1.example" fails at the end
    // because text is left over.
    for (int part = 0; part < 3; part++)
    {
        long long n;
        if (s.empty() || s[0] == '-' || !take_number(s, &n) || n > 255 || (part < 2 && !take(s, ".")))
            return false;
    }
    return s.empty();
}

std::string token_from_file(std::string_view content)
{
    // The result is ignored because the mark is optional; without it the content is left
    // unchanged.
    take(content, "\xef\xbb\xbf"); /* a byte-order mark that editors put first */
    // Later lines are ignored, and a blank first line gives an empty token, which token_is_valid
    // refuses. Without a newline the whole content is the line.
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return std::string(line);
}

bool token_is_valid(std::string_view token)
{
    if (token.empty())
        return false;
    // Spaces inside the token are refused too, as are carriage returns and line feeds, which would
    // end the header line early.
    for (const char c : token)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

SubmitAnswer read_submit_answer(int status, std::string_view body)
{
    SubmitAnswer answer;
    json::Value v;
    // An answer that is valid JSON but not an object counts as unparsed, so v.find is not called
    // on it.
    const bool parsed = json::parse(body, &v, nullptr) && v.type == json::Value::Type::object;
    if (status == 201 && parsed)
    {
        const json::Value *id = v.find("id"), *url = v.find("url");
        // Both fields must be present with the right type before anything is stored in the answer;
        // stored therefore comes with an id and a url taken from the same body.
        if (id && id->type == json::Value::Type::number && url && url->type == json::Value::Type::string)
        {
            answer.stored = true;
            answer.id = static_cast<long long>(id->number);
            answer.url = url->string;
            return answer;
        }
        answer.message = "the answer does not name the stored run";
        return answer;
    }
    /* the server's message, or an excerpt of whatever else came back; short and printable,
     * since it goes to the console */
    const json::Value *message = parsed ? v.find("error") : nullptr;
    // The view points into v or into body, and both outlive its use here.
    const std::string_view text =
        message && message->type == json::Value::Type::string ? std::string_view(message->string) : body;
    // Cut to 300 bytes before valid_utf8 sees it, because the cut can fall in the middle of a
    // multi-byte character.
    answer.message = json::valid_utf8(text.substr(0, 300));
    // Line breaks and other control characters become spaces, which keeps the message on one line.
    // The cast matters: where char is signed, the bytes of non-ASCII characters are negative and
    // would be blanked as well.
    for (char &c : answer.message)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    // Reached with 201 when the body was not a JSON object; the excerpt is replaced, since a
    // status of success with an unreadable body says nothing about an error.
    if (status == 201)
        answer.message = "the answer does not name the stored run";
    return answer;
}

} // namespace suite
