#!/usr/bin/env python3
"""The harness self-test: runs the self-test programs and compares their whole output and exit
status with what the harness must print.

The expected texts are written from the harness's rules. A check line's location is written as
@{name}: the line of the self-test source that carries the comment /* @name */. What varies from
run to run is masked: <offset> stands for an offset in a module, <module> for any module's name,
<self> for the self-test program's file name.
"""
import argparse
import os
import re
import signal
import subprocess
import sys

SOURCES = ("selftest.cpp", "selftest_dbgstr.cpp", "selftest_c.c")

TESTS = sorted(["Registry", "c_unit", "child", "child_exit", "contexts", "crash_abort", "crash_fault",
                "crash_location", "crash_message", "crash_overflow", "crash_overflow_thread", "crash_raise",
                "crash_thread", "dbgstr", "empty", "guard",
                "last_error", "many_failures", "nocount", "nstc", "one_failure", "passes", "platforms",
                "skip_trace", "stress", "todo"], key=lambda name: name.encode())
LIST = "Valid test names:\n" + "".join(f"    {name}\n" for name in TESTS)


def summary(test, executed, todo, failures, skipped=0):
    word = "failure" if failures == 1 else "failures"
    return f"\n{test}: {executed} tests executed ({todo} marked as todo, {failures} {word}), {skipped} skipped.\n"


def at(name, kind, message, source="selftest.cpp"):
    return f"{source}:@{{{name}}}: {kind}{message}"


def failed(name, message, source="selftest.cpp"):
    return at(name, "Test failed: ", message, source)


def todo(name, message):
    return at(name, "Test marked todo: ", message)


def skipped(name, message):
    return at(name, "Tests skipped: ", message)


def succeeded(name):
    return f"selftest.cpp:@{{{name}}}: Test succeeded\n"


def crashed(name, code, module="<self>", where=None):
    """The crash line at marker name (or at where, "(unknown):0" by default); module None: the
    address 0x100, which no module holds."""
    where = f"selftest.cpp:@{{{name}}}" if name else where or "(unknown):0"
    at = f"{module}+0x<offset>" if module else "0x100"
    return f"{where}: Test failed: unhandled exception 0x{code:08x} at {at}\n"


ACCESS_VIOLATION = 0xC0000005


class Case:
    """A run and what it must give. A crash ends a native run by its signal (a negative status)
    and a platform run with the exception code; where the two differ, windows_out and
    windows_status give the platform's. only: "native" or "windows" for a case of one build."""
    def __init__(self, args, out, status, env=None, program="main", windows_out=None, windows_status=None,
                 only=None):
        self.args, self.out, self.status, self.env, self.program = args, out, status, env or {}, program
        self.windows_out, self.windows_status, self.only = windows_out, windows_status, only


NSTC = summary("nstc", 0, 0, 0)
PLATFORM_WINDOWS = (failed("platforms_vantrel", "todo on vantrel\n") + failed("platforms_kelp", "todo on kelp\n")
                    + skipped("platforms_win_skip", "no such export\n")
                    + skipped("platforms_win_skip_todo", "no such class\n") + summary("platforms", 3, 0, 2, 2))
PLATFORM_OTHER = (failed("platforms_vantrel", "todo on vantrel\n") + failed("platforms_kelp", "todo on kelp\n")
                  + failed("platforms_broken", "broken accepted on windows only\n")
                  + failed("platforms_win_skip", "no such export\n")
                  + failed("platforms_win_skip_todo", "no such class\n") + summary("platforms", 5, 0, 5))
SKIP_TRACE = skipped("skip_trace_skip", "ctx: not here: reason\n")
TRACE = at("skip_trace_trace", "", "ctx: tracing 7\n")
LOCKED = "selftest.cpp:@{skip_trace_trace}: locked print 1\n"
CONTEXTS8 = "".join(f"c{i}: " for i in range(1, 9))
CRASH_FAULT_BEFORE = failed("crash_fault_failed", "before the fault\n")
LONG_LOCATION = "x" * 300 + ".c:12345"


def child_processes(fault_code):
    """The parent's lines, and those of its child that faults before it records a location."""
    return ("child: 3 failures in child process\n" + crashed(None, fault_code) + summary("child_exit", 1, 0, 1)
            + "child: exception 0xc0000005 in child process\n"
            "child: child process wait failed\nchild: 1 failures in child process\n" + summary("child", 8, 0, 5))


CASES = {
    # summary line and exit status
    "no_checks": Case(["empty"], summary("empty", 0, 0, 0), 0),
    "one_failure": Case(["one_failure"], failed("one_failure", "expected 3, got 2\n") + summary("one_failure", 1, 0, 1), 1),
    "extra_arguments": Case(["one_failure", "more", "args"],
                            failed("one_failure", "expected 3, got 2\n") + summary("one_failure", 1, 0, 1), 1),
    "300_failures": Case(["many_failures"], "".join(failed("many_failures", f"failure {i}\n") for i in range(300))
                         + summary("many_failures", 300, 0, 300), 255),
    # name reduction and the command line
    "name_dot_c": Case(["nstc.c"], NSTC, 0),
    "name_dir_dot_c": Case(["dir/nstc.c"], NSTC, 0),
    "name_backslashes": Case(["dir\\sub\\nstc"], NSTC, 0),
    "name_mixed_separators": Case(["a\\b/c\\nstc.c"], NSTC, 0),
    "name_plain": Case(["nstc"], NSTC, 0),
    "name_dot_c_alone": Case([".c"], "Fatal: test '.c' does not exist.\n", 1),
    "name_prefix": Case(["nst"], "Fatal: test 'nst' does not exist.\n", 1),
    "name_longer": Case(["nstcx"], "Fatal: test 'nstcx' does not exist.\n", 1),
    "name_reported_as_passed": Case(["dir/nst.c"], "Fatal: test 'dir/nst.c' does not exist.\n", 1),
    "name_empty": Case([""], "Fatal: test '' does not exist.\n", 1),
    "list": Case(["--list"], LIST, 0),
    "list_upper_case": Case(["--LIST"], "Fatal: test '--LIST' does not exist.\n", 1),
    "list_suffix": Case(["--list2"], "Fatal: test '--list2' does not exist.\n", 1),
    "no_argument_several_tests": Case([], "Usage: @{argv0} test_name\n\n" + LIST, 1),
    "no_argument_single_test": Case([], summary("single", 1, 0, 0), 0, program="single"),
    "list_single_test": Case(["--list"], "Valid test names:\n    single\n", 0, program="single"),
    "registry": Case(["Registry"], summary("Registry", 2 * len(TESTS) + 2, 0, 0), 0),
    # outcomes
    "passes_not_reported": Case(["passes"], failed("passes_fail", "outer: inner 2: in two contexts\n")
                                + summary("passes", 3, 0, 1), 1),
    "passes_reported": Case(["passes"], succeeded("passes_first") + succeeded("passes_context")
                            + failed("passes_fail", "outer: inner 2: in two contexts\n") + summary("passes", 3, 0, 1), 1,
                            env={"KELPTEST_REPORT_SUCCESS": "1"}),
    "todo_blocks": Case(["todo"], failed("todo_a", "false block, failing\n") + todo("todo_c", "true block, failing\n")
                        + at("todo_d", "Test succeeded inside todo block: ", "true block, passing\n")
                        + todo("todo_e", "false block inside a true one\n") + failed("todo_f", "after the blocks\n")
                        + summary("todo", 6, 2, 3), 3),
    "platform_default": Case(["platforms"], PLATFORM_WINDOWS, 2),
    "platform_windows": Case(["platforms"], PLATFORM_WINDOWS, 2, env={"KELPTEST_PLATFORM": "windows"}),
    "platform_empty": Case(["platforms"], PLATFORM_WINDOWS, 2, env={"KELPTEST_PLATFORM": ""}),
    "platform_vantrel": Case(["platforms"], todo("platforms_vantrel", "todo on vantrel\n")
                             + failed("platforms_kelp", "todo on kelp\n")
                             + failed("platforms_broken", "broken accepted on windows only\n")
                             + skipped("platforms_win_skip", "no such export\n")
                             + skipped("platforms_win_skip_todo", "no such class\n")
                             + summary("platforms", 3, 1, 2, 2), 2, env={"KELPTEST_PLATFORM": "vantrel"}),
    "platform_kelp": Case(["platforms"], failed("platforms_vantrel", "todo on vantrel\n")
                          + todo("platforms_kelp", "todo on kelp\n")
                          + failed("platforms_broken", "broken accepted on windows only\n")
                          + failed("platforms_win_skip", "no such export\n")
                          + todo("platforms_win_skip_todo", "no such class\n")
                          + summary("platforms", 5, 2, 3), 3, env={"KELPTEST_PLATFORM": "kelp"}),
    "platform_compared_whole": Case(["platforms"], PLATFORM_OTHER, 5, env={"KELPTEST_PLATFORM": "Windows"}),
    "platform_127_characters": Case(["platforms"], PLATFORM_OTHER, 5, env={"KELPTEST_PLATFORM": "k" * 127}),
    "platform_too_long": Case(["platforms"], "KELPTEST_PLATFORM is longer than 127 characters and is ignored\n"
                              + PLATFORM_WINDOWS, 2, env={"KELPTEST_PLATFORM": "v" * 200}),
    "nocount_flags": Case(["nocount"], failed("nocount_1", "failure under flag 1\n")
                          + failed("nocount_2", "failure under flag 2\n") + succeeded("nocount_2_pass")
                          + failed("nocount_21", "failure under flags 2 and 1\n")
                          + at("nocount_2_todo", "Test succeeded inside todo block: ", "unexpected pass under flag 2\n")
                          + succeeded("nocount_after") + summary("nocount", 3, 0, 1), 1,
                          env={"KELPTEST_REPORT_SUCCESS": "1"}),
    "contexts": Case(["contexts"], failed("contexts_nine", CONTEXTS8 + "nine pushed\n")
                     + failed("contexts_ninth_popped", CONTEXTS8 + "ninth popped\n")
                     + failed("contexts_eighth_popped", "".join(f"c{i}: " for i in range(1, 8)) + "eighth popped\n")
                     + failed("contexts_long", "x" * 127 + ": long context\n") + failed("contexts_none", "no context\n")
                     + summary("contexts", 5, 0, 5), 5),
    "skip_and_trace": Case(["skip_trace"], SKIP_TRACE + TRACE + LOCKED + summary("skip_trace", 0, 0, 0, 1), 0),
    "trace_off": Case(["skip_trace"], SKIP_TRACE + LOCKED + summary("skip_trace", 0, 0, 0, 1), 0,
                      env={"KELPTEST_DEBUG": "0"}),
    "debug_without_digits": Case(["skip_trace"], SKIP_TRACE + LOCKED + summary("skip_trace", 0, 0, 0, 1), 0,
                                 env={"KELPTEST_DEBUG": "abc"}),
    "debug_empty": Case(["skip_trace"], SKIP_TRACE + TRACE + LOCKED + summary("skip_trace", 0, 0, 0, 1), 0,
                        env={"KELPTEST_DEBUG": ""}),
    "debug_leading_digits": Case(["skip_trace"], SKIP_TRACE + TRACE + LOCKED + summary("skip_trace", 0, 0, 0, 1), 0,
                                 env={"KELPTEST_DEBUG": "2x"}),
    # child processes: exit 0 adds nothing, 3 adds three failures, an exception adds one, and so
    # does a failed wait (its line, then the failures line with the count 1)
    "child_processes": Case(["child"], child_processes(signal.SIGSEGV), 5,
                            windows_out=child_processes(ACCESS_VIOLATION)),
    # crashes: the line at the dying thread's last location, the summary so far, and the process
    # ends of the crash all the same
    "crash_fault": Case(["crash_fault"], CRASH_FAULT_BEFORE + crashed("crash_fault_last", signal.SIGSEGV)
                        + summary("crash_fault", 5, 0, 2), -signal.SIGSEGV,
                        windows_out=CRASH_FAULT_BEFORE + crashed("crash_fault_last", ACCESS_VIOLATION)
                        + summary("crash_fault", 5, 0, 2), windows_status=ACCESS_VIOLATION),
    "crash_long_location": Case(["crash_location"], crashed(None, signal.SIGSEGV, where=LONG_LOCATION)
                                + summary("crash_location", 1, 0, 1), -signal.SIGSEGV,
                                windows_out=crashed(None, ACCESS_VIOLATION, where=LONG_LOCATION)
                                + summary("crash_location", 1, 0, 1), windows_status=ACCESS_VIOLATION),
    "crash_in_second_thread": Case(["crash_thread"], crashed("crash_thread_last", signal.SIGSEGV, None)
                                   + summary("crash_thread", 3, 0, 1), -signal.SIGSEGV,
                                   windows_out=crashed("crash_thread_last", ACCESS_VIOLATION, None)
                                   + summary("crash_thread", 3, 0, 1), windows_status=ACCESS_VIOLATION),
    # a crash in the middle of a report's line: the crash line starts a line of its own
    "crash_in_message": Case(["crash_message"], failed("crash_message", "\n")
                             + crashed("crash_message", signal.SIGSEGV, "libc.so.6")
                             + summary("crash_message", 1, 0, 1), -signal.SIGSEGV,
                             windows_out=failed("crash_message", "\n")
                             + crashed("crash_message", ACCESS_VIOLATION, "<module>")
                             + summary("crash_message", 1, 0, 1), windows_status=ACCESS_VIOLATION),
    "crash_abort": Case(["crash_abort"], crashed("crash_abort_last", signal.SIGABRT, "libc.so.6")
                        + summary("crash_abort", 2, 0, 1), -signal.SIGABRT, only="native"),
    "crash_raised": Case(["crash_raise"], crashed("crash_raise_last", 0xE0000101, "<module>")
                         + summary("crash_raise", 2, 0, 1), 0xE0000101, only="windows"),
    # a runaway recursion, on the main thread after a guarded block and on a second thread: the
    # report runs on a stack of its own (natively only: how much of an overflowed stack the
    # platform leaves to its handlers is the platform's)
    "crash_overflow": Case(["crash_overflow"], crashed("crash_overflow_last", signal.SIGSEGV)
                           + summary("crash_overflow", 2, 0, 1), -signal.SIGSEGV, only="native"),
    "crash_overflow_in_second_thread": Case(["crash_overflow_thread"],
                                            crashed("crash_overflow_thread_last", signal.SIGSEGV)
                                            + summary("crash_overflow_thread", 2, 0, 1), -signal.SIGSEGV,
                                            only="native"),
    # interactive: the crash goes to the platform unreported (natively only: the platform's
    # error dialog would wait for a user)
    "crash_interactive": Case(["crash_fault"], CRASH_FAULT_BEFORE, -signal.SIGSEGV,
                              env={"KELPTEST_INTERACTIVE": "1"}, only="native"),
    # threads
    "last_error": Case(["last_error"], todo("last_error_printed", "printed\n") + summary("last_error", 4, 1, 0), 0),
    "threads_lose_no_count": Case(["stress"], summary("stress", 8 * 20000 + 1, 0, 0), 0),
    # formatters and guarded blocks
    "dbgstr": Case(["dbgstr"], summary("dbgstr", 50, 0, 0), 0, windows_out=summary("dbgstr", 47, 0, 0)),
    "guard": Case(["guard"], summary("guard", 8, 0, 0), 0),
    # the header as C
    "c_unit": Case(["c_unit"], at("c_unit_todo", "Test marked todo: ", "expected failure\n", "selftest_c.c")
                   + failed("c_unit_fail", "in C: failure from C\n", "selftest_c.c") + summary("c_unit", 4, 1, 1), 1),
}


def markers(source_dir):
    found = {}
    for source in SOURCES:
        with open(os.path.join(source_dir, source), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for name in re.findall(r"/\* @(\w+) \*/", line):
                    found[name] = str(number)
    return found


def for_this_build(case, options):
    return case.only is None or case.only == ("windows" if options.windows else "native")


def program_of(case, options):
    return options.single if case.program == "single" else options.program


def run(case, options):
    program = program_of(case, options)
    env = {k: v for k, v in os.environ.items() if not k.startswith("KELPTEST_")}
    env.update(case.env)
    command = options.runner + [program] + case.args
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    out = result.stdout.decode("latin-1").replace("\r\n", "\n")
    return out, result.returncode


def expected_text(case, options, lines):
    text = case.windows_out if options.windows and case.windows_out is not None else case.out
    # the platform may spell the program's path its own way (a drive letter through an
    # emulator): there the program is known by its file name
    text = text.replace("@{argv0}", "<program>" if options.windows else program_of(case, options))
    def line_of(match):
        if match.group(1) not in lines:
            raise KeyError(f"no /* @{match.group(1)} */ marker in the self-test sources")
        return lines[match.group(1)]
    return re.sub(r"@\{(\w+)\}", line_of, text)


def line_pattern(expected, case, options):
    """The expected text as a pattern: literal but for the masks."""
    masks = {"<offset>": "[0-9a-f]+", "<module>": r"[^\s+]+", "<self>": re.escape(os.path.basename(options.program)),
             "<program>": r"(?:[^\n]*[\\/])?" + re.escape(os.path.basename(program_of(case, options)))}
    pieces = re.split("(" + "|".join(masks) + ")", expected)
    return "".join(masks.get(piece, re.escape(piece)) for piece in pieces)


def status_as_expected(status, case, options):
    expected = case.windows_status if options.windows and case.windows_status is not None else case.status
    if status == expected:
        return True
    # an emulator on this host hands on only the low 8 bits of the platform's exit code
    return options.windows and bool(options.runner) and expected > 255 and status == expected & 0xFF


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--list", action="store_true", help="list the case names")
    parser.add_argument("--case")
    parser.add_argument("--program")
    parser.add_argument("--single")
    parser.add_argument("--source-dir")
    parser.add_argument("--windows", action="store_true", help="the programs are the Windows build")
    parser.add_argument("--runner", nargs="*", default=[], help="command that runs a program (an emulator)")
    options = parser.parse_args()

    if options.list:
        print("\n".join(name for name, case in CASES.items() if for_this_build(case, options)))
        return 0
    case = CASES[options.case]
    expected = expected_text(case, options, markers(options.source_dir))
    out, status = run(case, options)
    if re.fullmatch(line_pattern(expected, case, options), out) and status_as_expected(status, case, options):
        print(f"{options.case}: output and exit status {status} as expected")
        return 0
    expected_status = case.windows_status if options.windows and case.windows_status is not None else case.status
    print(f"{options.case}: exit status {status}, expected {expected_status}")
    got_lines, want_lines = out.splitlines(), expected.splitlines()
    for number in range(max(len(got_lines), len(want_lines))):
        got = got_lines[number] if number < len(got_lines) else "<missing>"
        want = want_lines[number] if number < len(want_lines) else "<missing>"
        if not re.fullmatch(line_pattern(want, case, options), got):
            print(f"first difference at output line {number + 1}:\n  got:      {got!r}\n  expected: {want!r}")
            break
    else:
        if out != expected:
            print("outputs differ in line endings or a final newline")
    return 1


if __name__ == "__main__":
    sys.exit(main())
