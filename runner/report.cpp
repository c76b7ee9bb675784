/*
 * report.cpp - the run report's names, totals and JSON form.
 */
#include "report.h"

#include <cmath>
#include <set>

#include "json.h"

namespace suite {

namespace {

// Turns a run report into JSON and back, and adds up its totals. The writing half appends text
// straight to one output string, with a small helper placing the commas. The reading half parses
// the text into a value tree, then walks it from the root through tests to counts and lines,
// stopping at the first mismatch with a message that gives its path. Both halves and the public
// name lookups share two name tables indexed by enum value, so a name written here is read back as
// the same enumerator.
const char *const verdict_names[verdict_count] = { "passed", "failed", "crashed", "hung", "broken" };
// Both tables are indexed by the enumerator's number, so their order must match Verdict and
// LineKind. A new verdict also needs verdict_count raised and its name added together: a slot
// without a name would be a null pointer, which verdict_from_name would then compare against.
const char *const line_kind_names[] = { "failure", "todo", "todo_passed", "skip", "crash" };

using json::Value;

/* --- writer --- */

void member(std::string &out, const char *name, bool first = false)
{
    // Exactly one member of each object, the one written first, passes first = true. The others
    // put their comma in front, so no trailing comma has to be removed at the closing brace.
    if (!first)
        out += ',';
    json::write_string(out, name);
    out += ':';
}

void string_member(std::string &out, const char *name, std::string_view value, bool first = false)
{
    member(out, name, first);
    json::write_string(out, value);
}

void number_member(std::string &out, const char *name, double value)
{
    member(out, name);
    json::write_number(out, value);
}

/* Durations in milliseconds' precision. */
double rounded(double seconds)
{
    // Scales to milliseconds, rounds, and scales back: 1.23456 becomes 1234.56, then 1235, then
    // 1.235.
    return std::round(seconds * 1000) / 1000;
}

void write_test(std::string &out, const TestResult &t)
{
    // The newline starts each test on a line of its own, which keeps a large report readable and
    // easy to compare as text. JSON ignores the whitespace.
    out += "\n{";
    string_member(out, "program", t.program, true);
    string_member(out, "test", t.test);
    string_member(out, "verdict", verdict_name(t.verdict));
    member(out, "left_files");
    out += '[';
    for (size_t i = 0; i < t.left_files.size(); i++)
    {
        if (i)
            out += ',';
        json::write_string(out, t.left_files[i]);
    }
    out += ']';
    // JSON numbers go through double here, so integers survive exactly up to 2^53, the same limit
    // the reader enforces.
    number_member(out, "exit_status", static_cast<double>(t.exit_status));
    member(out, "exception");
    if (t.exception)
    {
        out += '{';
        string_member(out, "code", t.exception->code, true);
        member(out, "name");
        // An empty name means the code has no common name and is written as null. The reader
        // accepts null for this member but not for "code".
        if (t.exception->name.empty())
            out += "null";
        else
            json::write_string(out, t.exception->name);
        out += '}';
    }
    else
        out += "null";
    number_member(out, "duration_s", rounded(t.duration_s));
    // Null records that no summary line was printed, which differs from a summary whose counts are
    // all zero. The reader keeps the two apart.
    member(out, "counts");
    if (t.counts)
    {
        out += "{";
        member(out, "executed", true);
        json::write_number(out, static_cast<double>(t.counts->executed));
        number_member(out, "passed", static_cast<double>(t.counts->passed));
        number_member(out, "failures", static_cast<double>(t.counts->failures));
        number_member(out, "todo", static_cast<double>(t.counts->todo));
        number_member(out, "skipped", static_cast<double>(t.counts->skipped));
        out += '}';
    }
    else
        out += "null";
    member(out, "lines");
    out += '[';
    for (size_t i = 0; i < t.lines.size(); i++)
    {
        const ReportLine &l = t.lines[i];
        // Every reported line gets its own indented text line. The first has no comma, and an
        // empty list stays "[]".
        out += i ? ",\n " : "\n ";
        out += '{';
        string_member(out, "file", l.file, true);
        number_member(out, "line", static_cast<double>(l.line));
        string_member(out, "kind", line_kind_name(l.kind));
        string_member(out, "message", l.message);
        out += '}';
    }
    out += ']';
    string_member(out, "output", t.output);
    out += '}';
}

/* --- reader --- */

class Reader
{
public:
    // The error pointer may be null, in which case failures are still returned but no message is
    // stored. The string is not owned and must outlive the Reader.
    explicit Reader(std::string *error) : error_(error) {}

    // Returns false so that a check can report and leave in one statement. Callers return at once
    // on false, so the message kept is that of the first mismatch.
    bool fail(const std::string &path, const char *what)
    {
        if (error_)
            *error_ = path + ": " + what;
        return false;
    }

    // The pointer returned points into the parsed tree, so it is valid only while the root value
    // lives. A null return means the error has already been set.
    const Value *get(const Value &object, const std::string &path, const char *name)
    {
        const Value *v = object.find(name);
        if (!v)
            fail(join(path, name), "missing");
        return v;
    }

    // The root's path is empty, so its members get no leading dot: "" and "format" give "format",
    // while "tests[3].counts" and "executed" give "tests[3].counts.executed".
    static std::string join(const std::string &path, const char *name)
    {
        return path.empty() ? std::string(name) : path + "." + name;
    }

    bool string(const Value &object, const std::string &path, const char *name, std::string *out)
    {
        const Value *v = get(object, path, name);
        if (!v)
            return false;
        if (v->type != Value::Type::string)
            return fail(join(path, name), "expected a string");
        *out = v->string;
        return true;
    }

    bool number(const Value &object, const std::string &path, const char *name, double *out)
    {
        const Value *v = get(object, path, name);
        if (!v)
            return false;
        if (v->type != Value::Type::number)
            return fail(join(path, name), "expected a number");
        *out = v->number;
        return true;
    }

    /* integers up to 2^53, where doubles still hold them exactly */
    bool integer(const Value &object, const std::string &path, const char *name, long long *out)
    {
        const Value *v = get(object, path, name);
        if (!v)
            return false;
        // The floor comparison refuses fractions such as 1.5, and also NaN, which is unequal to
        // itself. The magnitude test refuses infinities and values beyond 2^53, so the cast below
        // is always in range.
        if (v->type != Value::Type::number || v->number != std::floor(v->number) ||
            std::fabs(v->number) > 9007199254740992.0)
            return fail(join(path, name), "expected an integer");
        *out = static_cast<long long>(v->number);
        return true;
    }

    // Null pointer means failure with the error set. With nullable, a JSON null comes back as a
    // valid pointer to a null value, so callers must still look at its type before using it as an
    // object.
    const Value *typed(const Value &object, const std::string &path, const char *name, Value::Type type,
                       bool nullable, const char *what)
    {
        const Value *v = get(object, path, name);
        if (!v)
            return nullptr;
        if (v->type == type || (nullable && v->type == Value::Type::null))
            return v;
        fail(join(path, name), what);
        return nullptr;
    }

    bool counts(const Value &object, const std::string &path, Counts *c)
    {
        // The && chain stops at the first count that fails, so its message is not overwritten by a
        // later one.
        return integer(object, path, "executed", &c->executed) && integer(object, path, "passed", &c->passed) &&
               integer(object, path, "failures", &c->failures) && integer(object, path, "todo", &c->todo) &&
               integer(object, path, "skipped", &c->skipped);
    }

    bool line(const Value &v, const std::string &path, ReportLine *l)
    {
        if (v.type != Value::Type::object)
            return fail(path, "expected an object");
        std::string kind;
        if (!string(v, path, "file", &l->file) || !integer(v, path, "line", &l->line) ||
            !string(v, path, "kind", &kind) || !string(v, path, "message", &l->message))
            return false;
        if (!line_kind_from_name(kind, &l->kind))
            return fail(path + ".kind", "unknown kind");
        return true;
    }

    bool test(const Value &v, const std::string &path, TestResult *t)
    {
        if (v.type != Value::Type::object)
            return fail(path, "expected an object");
        // Names are read into a local string first, because the type check and the lookup in the
        // name table are separate failures with separate messages.
        std::string verdict;
        if (!string(v, path, "program", &t->program) || !string(v, path, "test", &t->test) ||
            !string(v, path, "verdict", &verdict))
            return false;
        if (!verdict_from_name(verdict, &t->verdict))
            return fail(path + ".verdict", "unknown verdict");

        const Value *left = typed(v, path, "left_files", Value::Type::array, false, "expected an array");
        if (!left)
            return false;
        for (size_t i = 0; i < left->array.size(); i++)
        {
            if (left->array[i].type != Value::Type::string)
                return fail(path + ".left_files[" + std::to_string(i) + "]", "expected a string");
            t->left_files.push_back(left->array[i].string);
        }

        if (!integer(v, path, "exit_status", &t->exit_status))
            return false;
        const Value *exception =
            typed(v, path, "exception", Value::Type::object, true, "expected an object or null");
        if (!exception)
            return false;
        // A JSON null skips this block and leaves the optional empty, the reverse of what
        // write_test does.
        if (exception->type == Value::Type::object)
        {
            ExceptionInfo info;
            const std::string at = path + ".exception";
            if (!string(*exception, at, "code", &info.code))
                return false;
            const Value *name =
                typed(*exception, at, "name", Value::Type::string, true, "expected a string or null");
            if (!name)
                return false;
            // Also reached when the name is null. The round trip of an unnamed code relies on a
            // null value carrying an empty string.
            info.name = name->string;
            t->exception = info;
        }

        if (!number(v, path, "duration_s", &t->duration_s))
            return false;
        const Value *counts_value =
            typed(v, path, "counts", Value::Type::object, true, "expected an object or null");
        if (!counts_value)
            return false;
        if (counts_value->type == Value::Type::object)
        {
            // Filled as a local and stored only once all five counts are read, so the optional
            // never holds a half-read set.
            Counts c;
            if (!counts(*counts_value, path + ".counts", &c))
                return false;
            t->counts = c;
        }

        const Value *lines = typed(v, path, "lines", Value::Type::array, false, "expected an array");
        if (!lines)
            return false;
        for (size_t i = 0; i < lines->array.size(); i++)
        {
            ReportLine l;
            if (!line(lines->array[i], path + ".lines[" + std::to_string(i) + "]", &l))
                return false;
            t->lines.push_back(std::move(l));
        }
        return string(v, path, "output", &t->output);
    }

    bool report(const Value &root, Report *r)
    {
        // The root has no member name to report, so "(document)" stands in for the path.
        if (root.type != Value::Type::object)
            return fail("(document)", "expected an object");
        std::string format;
        long long version = 0;
        if (!string(root, "", "format", &format))
            return false;
        // Format and version are checked before anything else, so a foreign file or another
        // version is named as such instead of failing on some missing member further on.
        if (format != "vantrel-suite-report")
            return fail("format", "not a report of the suite (expected \"vantrel-suite-report\")");
        if (!integer(root, "", "format_version", &version))
            return false;
        if (version != 1)
            return fail("format_version", "unsupported version (this reader knows 1)");
        if (!string(root, "", "runner_version", &r->runner_version) || !string(root, "", "platform", &r->platform) ||
            !string(root, "", "os_version", &r->os_version) || !string(root, "", "machine", &r->machine) ||
            !string(root, "", "started", &r->started) || !number(root, "", "duration_s", &r->duration_s))
            return false;
        const Value *tests = typed(root, "", "tests", Value::Type::array, false, "expected an array");
        if (!tests)
            return false;
        std::set<std::pair<std::string, std::string>> seen;
        for (size_t i = 0; i < tests->array.size(); i++)
        {
            TestResult t;
            const std::string path = "tests[" + std::to_string(i) + "]";
            if (!test(tests->array[i], path, &t))
                return false;
            // The pair of program and test identifies an entry; the same test name under two
            // programs is accepted. This must come before the move below, which leaves the strings
            // of t unspecified.
            if (!seen.emplace(t.program, t.test).second)
                return fail(path, "the same program and test as an earlier entry");
            r->tests.push_back(std::move(t));
        }
        return true;
    }

private:
    std::string *error_;
};

} // namespace

const char *verdict_name(Verdict verdict)
{
    const int index = static_cast<int>(verdict);
    // A value outside the enum is named "broken" rather than read past the table.
    return index >= 0 && index < verdict_count ? verdict_names[index] : "broken";
}

bool verdict_from_name(std::string_view name, Verdict *verdict)
{
    for (int i = 0; i < verdict_count; i++)
        if (name == verdict_names[i])
        {
            *verdict = static_cast<Verdict>(i);
            return true;
        }
    return false;
}

const char *line_kind_name(LineKind kind)
{
    const size_t index = static_cast<size_t>(kind);
    // A negative value turns into a huge size_t, so this one comparison covers both ends.
    return index < sizeof(line_kind_names) / sizeof(line_kind_names[0]) ? line_kind_names[index] : "failure";
}

bool line_kind_from_name(std::string_view name, LineKind *kind)
{
    for (size_t i = 0; i < sizeof(line_kind_names) / sizeof(line_kind_names[0]); i++)
        if (name == line_kind_names[i])
        {
            *kind = static_cast<LineKind>(i);
            return true;
        }
    return false;
}

bool line_kind_is_failure(LineKind kind)
{
    return kind == LineKind::failure || kind == LineKind::todo_passed || kind == LineKind::crash;
}

Totals report_totals(const Report &report)
{
    Totals totals;
    for (const TestResult &t : report.tests)
    {
        totals.tests++;
        totals.by_verdict[static_cast<int>(t.verdict)]++;
        if (!t.left_files.empty())
            totals.with_left_files++;
        // Tests without a summary still count in tests, by_verdict and duration_s, but add nothing
        // here. One test with 10 executed and 1 failure plus one crashed without counts gives
        // tests 2, checks 10, failures 1.
        if (t.counts)
        {
            totals.checks += t.counts->executed;
            totals.failures += t.counts->failures;
            totals.todo += t.counts->todo;
            totals.skipped += t.counts->skipped;
        }
        // Sums the tests' own durations, so the result can differ from the duration_s stored for
        // the whole run.
        totals.duration_s += t.duration_s;
    }
    return totals;
}

std::string report_to_json(const Report &report)
{
    std::string out;
    out += '{';
    string_member(out, "format", "vantrel-suite-report", true);
    number_member(out, "format_version", 1);
    string_member(out, "runner_version", report.runner_version);
    string_member(out, "platform", report.platform);
    string_member(out, "os_version", report.os_version);
    string_member(out, "machine", report.machine);
    string_member(out, "started", report.started);
    number_member(out, "duration_s", rounded(report.duration_s));
    member(out, "tests");
    out += '[';
    for (size_t i = 0; i < report.tests.size(); i++)
    {
        if (i)
            out += ',';
        write_test(out, report.tests[i]);
    }
    out += "]}\n";
    return out;
}

bool report_from_json(std::string_view text, Report *report, std::string *error)
{
    Value root;
    *report = Report();
    // The report was reset above, so nothing of its earlier content survives. On failure it may
    // hold the part read so far; use it only when true is returned.
    if (!json::parse(text, &root, error))
        return false;
    return Reader(error).report(root, report);
}

} // namespace suite
