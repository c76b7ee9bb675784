/*
 * platform.h - the runner's few platform calls. One implementation per platform:
 * platform_windows.cpp (job objects, pipes, WinHTTP) and platform_posix.cpp (a process group
 * as the job, pipes and poll, a small HTTP/1.1 client) for the native build. Every text is
 * UTF-8; paths use the platform's separators.
 */
#ifndef SUITE_PLATFORM_H
#define SUITE_PLATFORM_H

#include <string>
#include <vector>

#include "rules.h"

namespace suite::platform {

/* The executable suffix of programs (".exe", or "" natively). */
extern const char *const exe_suffix;
/* The folder separator. */
extern const char separator;

/* One program run: its own job (everything it starts ends with it, nothing can break away),
 * its working folder, its standard output and standard error through one pipe read while it
 * runs, ended with everything it started at the time-out. Its standard input is empty. */
struct Run
{
    std::string program; /* full path */
    std::vector<std::string> args;
    std::string working_dir;
    double timeout_s = 600;
};

struct RunResult
{
    ProcessEnd end;
    std::string output;
    std::string error;        /* why it could not start, or what went wrong around it */
    double duration_s = 0;
    bool job_emptied = true;  /* false: a process of the job was still there after the wait */
};

RunResult run(const Run &run);

/* The path made absolute against the current folder (the tests start in folders of their own). */
std::string absolute_path(const std::string &path);
/* The folder that holds the runner's own executable. */
std::string self_dir();
/* The names of the regular files of a folder, sorted; false when it cannot be read. */
bool list_files(const std::string &dir, std::vector<std::string> *names, std::string *error);
/* A new, empty folder under the temporary folder, only for this process's use. */
bool make_work_dir(std::string *path, std::string *error);
/* Everything a folder holds that is not itself a non-empty folder ("a/b.txt", "empty/"),
 * relative and '/'-separated, sorted. Links are listed, never followed. */
std::vector<std::string> list_tree(const std::string &dir);
/* Removes a folder and everything in it, never following a link out of it; gives what could
 * not be removed, each with its reason. */
std::vector<std::string> remove_tree(const std::string &dir);

bool read_file(const std::string &path, std::string *content, std::string *error);
/* Writes the file whole (through a new file renamed into place). */
bool write_file(const std::string &path, const std::string &content, std::string *error);

/* Sets a variable of the runner's environment, which the tests inherit. */
void set_env(const char *name, const std::string &value);
/* A variable of the runner's environment; "" when unset. */
std::string get_env(const char *name);

std::string os_version();   /* "10.0.19045" */
std::string machine_name();
std::string utc_now();      /* "2026-12-30T04:35:50Z" */
double seconds_now();       /* a monotonic clock */

/* Writes a line of the runner's own to standard output or standard error. */
void out(const std::string &text);
void err(const std::string &text);

/* The runner's arguments as UTF-8, without the program name. */
std::vector<std::string> arguments(int argc, char **argv);

/* POSTs body to the URL; gives the status (0 when no answer came, with error set). */
struct HttpResult
{
    int status = 0;
    std::string body;
    std::string error;
};
HttpResult http_post(const Url &url, const std::string &path, const std::vector<std::string> &headers,
                     const std::string &body);

} // namespace suite::platform

#endif /* SUITE_PLATFORM_H */
