/*
 * platform_posix.cpp - the runner's platform calls for the native (Linux) build.
 *
 * The job of a test is a process group of its own: the runner ends it with SIGKILL to the
 * group, and, as the nearest "subreaper", inherits and reaps whatever the test left behind.
 * (Unlike the platform's job, a process group can be left with setsid(); the tests of the
 * native build do not.) Output is one pipe, read with poll while the test runs. Submitting is
 * a small HTTP/1.1 client (http only).
 */
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace suite::platform {

const char *const exe_suffix = "";
const char separator = '/';

namespace {

std::string errno_text(int error)
{
    return strerror(error);
}

/* Reads what the pipe holds now (a bounded amount, so that a test that writes without pause
 * cannot keep the runner from its clock); false at its end. */
bool drain(int fd, OutputCapture *output)
{
    char buf[65536];
    for (int reads = 0; reads < 16; reads++)
    {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0)
        {
            output->append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

/* The end of a process from its wait status. */
ProcessEnd end_of(int status)
{
    ProcessEnd end;
    if (WIFSIGNALED(status))
    {
        end.kind = ProcessEnd::Kind::signalled;
        end.code = static_cast<unsigned>(WTERMSIG(status));
        const char *name = sigabbrev_np(WTERMSIG(status));
        end.signal_name = name ? std::string("SIG") + name : "";
    }
    else
        end.code = static_cast<unsigned>(WEXITSTATUS(status));
    return end;
}

/* Ends the job and waits until no process of it is left (bounded); status gets the test's
 * own wait status. The test is reaped only after the signal to its group: until then its id,
 * which names the group, cannot be taken by another process. */
bool close_job(pid_t group, int *status)
{
    kill(-group, SIGKILL);
    while (waitpid(group, status, 0) < 0 && errno == EINTR)
        ;
    const double until = seconds_now() + 10;
    for (;;)
    {
        /* the group's processes are ours to reap: the test itself, and what it left behind */
        while (waitpid(-group, nullptr, WNOHANG) > 0)
            ;
        if (kill(-group, 0) != 0 && errno == ESRCH)
            return true;
        if (seconds_now() > until)
            return false;
        usleep(10000);
    }
}

bool remove_entry(const std::string &path, std::vector<std::string> *problems)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
    {
        problems->push_back(path + ": " + errno_text(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode))
    {
        chmod(path.c_str(), 0700); /* a test may have taken away the rights to empty it */
        if (DIR *d = opendir(path.c_str()))
        {
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
            for (const std::string &name : names)
                remove_entry(path + "/" + name, problems);
        }
        if (rmdir(path.c_str()) != 0)
        {
            problems->push_back(path + ": " + errno_text(errno));
            return false;
        }
        return true;
    }
    if (unlink(path.c_str()) != 0)
    {
        problems->push_back(path + ": " + errno_text(errno));
        return false;
    }
    return true;
}

void list_entries(const std::string &dir, const std::string &prefix, std::vector<std::string> *names)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> entries;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            entries.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : entries)
    {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        {
            const size_t before = names->size();
            list_entries(path, prefix + name + "/", names);
            if (names->size() == before)
                names->push_back(prefix + name + "/");
        }
        else
            names->push_back(prefix + name);
    }
}

/* Waits until fd is ready for events or the deadline passes. */
bool wait_fd(int fd, short events, double deadline)
{
    for (;;)
    {
        const double left = deadline - seconds_now();
        if (left <= 0)
            return false;
        pollfd p = { fd, events, 0 };
        const int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

RunResult run(const Run &request)
{
    RunResult result;
    /* the runner inherits what a test leaves behind, so it can reap it */
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    int out[2], status_pipe[2];
    if (pipe2(out, O_CLOEXEC) != 0)
    {
        result.end.kind = ProcessEnd::Kind::not_started;
        result.error = "pipe: " + errno_text(errno);
        return result;
    }
    if (pipe2(status_pipe, O_CLOEXEC) != 0)
    {
        result.end.kind = ProcessEnd::Kind::not_started;
        result.error = "pipe: " + errno_text(errno);
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(request.program.c_str()));
    for (const std::string &a : request.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const double start = seconds_now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        /* the child: a group of its own, the working folder, empty input, output to the pipe */
        setpgid(0, 0);
        const int null_in = open("/dev/null", O_RDONLY);
        int error = 0;
        if (chdir(request.working_dir.c_str()) != 0 || null_in < 0 || dup2(null_in, 0) < 0 || dup2(out[1], 1) < 0 ||
            dup2(out[1], 2) < 0)
            error = errno;
        else
        {
            signal(SIGPIPE, SIG_DFL);
            execv(request.program.c_str(), argv.data());
            error = errno;
        }
        ssize_t ignored = write(status_pipe[1], &error, sizeof(error));
        (void)ignored;
        _exit(127);
    }
    close(out[1]);
    close(status_pipe[1]);
    if (pid < 0)
    {
        result.end.kind = ProcessEnd::Kind::not_started;
        result.error = "fork: " + errno_text(errno);
        close(out[0]);
        close(status_pipe[0]);
        return result;
    }
    setpgid(pid, pid); /* also here, so that the group exists whichever runs first */

    /* the start's own pipe closes on exec; an errno comes through it when the start failed */
    int start_error = 0;
    ssize_t got;
    do
        got = read(status_pipe[0], &start_error, sizeof(start_error));
    while (got < 0 && errno == EINTR);
    close(status_pipe[0]);
    if (got == sizeof(start_error))
    {
        waitpid(pid, nullptr, 0);
        result.end.kind = ProcessEnd::Kind::not_started;
        result.error = errno_text(start_error);
        close(out[0]);
        return result;
    }

    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    const double deadline = start + request.timeout_s;
    bool open_pipe = true, exited = false, timed_out = false;
    OutputCapture output;
    int status = 0;
    /* read while waiting: a test that writes more than the pipe holds must not block */
    while (!exited)
    {
        const double left = deadline - seconds_now();
        if (left <= 0)
        {
            timed_out = true;
            break;
        }
        if (open_pipe)
        {
            pollfd p = { out[0], POLLIN, 0 };
            poll(&p, 1, static_cast<int>(std::min(left, 0.05) * 1000) + 1);
            open_pipe = drain(out[0], &output);
        }
        else
            usleep(static_cast<useconds_t>(std::min(left, 0.05) * 1e6));
        /* seen ended, but left unreaped (see close_job) */
        siginfo_t info = {};
        exited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    /* the test has ended or is ended now, and with it everything it started; then the rest
     * of its output, which no process of the job can add to any more */
    result.job_emptied = close_job(pid, &status);
    const double drain_until = seconds_now() + 5;
    while (open_pipe && wait_fd(out[0], POLLIN, drain_until))
        open_pipe = drain(out[0], &output);
    close(out[0]);
    result.output = output.take();
    result.duration_s = seconds_now() - start;
    if (timed_out)
        result.end.kind = ProcessEnd::Kind::timed_out;
    else
        result.end = end_of(status);
    return result;
}

std::string absolute_path(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string self_dir()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool list_files(const std::string &dir, std::vector<std::string> *names, std::string *error)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
    {
        *error = errno_text(errno);
        return false;
    }
    while (dirent *e = readdir(d))
    {
        struct stat st;
        if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names->push_back(e->d_name);
    }
    closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

bool make_work_dir(std::string *path, std::string *error)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/suite-runner-XXXXXX";
    if (!mkdtemp(pattern.data()))
    {
        *error = pattern + ": " + errno_text(errno);
        return false;
    }
    *path = pattern;
    return true;
}

std::vector<std::string> list_tree(const std::string &dir)
{
    std::vector<std::string> names;
    list_entries(dir, "", &names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> remove_tree(const std::string &dir)
{
    std::vector<std::string> problems;
    remove_entry(dir, &problems);
    return problems;
}

bool read_file(const std::string &path, std::string *content, std::string *error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
    {
        *error = errno_text(errno);
        return false;
    }
    content->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        content->append(buf, n);
    const bool failed = ferror(f);
    fclose(f);
    if (failed)
        *error = "read error";
    return !failed;
}

bool write_file(const std::string &path, const std::string &content, std::string *error)
{
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE *f = fopen(temporary.c_str(), "wb");
    if (!f)
    {
        *error = errno_text(errno);
        return false;
    }
    const bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
    const bool closed = fclose(f) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
    {
        *error = errno ? errno_text(errno) : "write error";
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void set_env(const char *name, const std::string &value)
{
    setenv(name, value.c_str(), 1);
}

std::string get_env(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

std::string os_version()
{
    struct utsname u;
    return uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "";
}

std::string machine_name()
{
    char name[256] = "";
    gethostname(name, sizeof(name) - 1);
    return name;
}

std::string utc_now()
{
    const time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char buf[32];
    strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &t);
    return buf;
}

double seconds_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void out(const std::string &text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

void err(const std::string &text)
{
    fflush(stdout);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

std::vector<std::string> arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + (argc > 0), argv + argc);
}

HttpResult http_post(const Url &url, const std::string &path, const std::vector<std::string> &headers,
                     const std::string &body)
{
    HttpResult result;
    if (url.https)
    {
        result.error = "https is the platform's (WinHTTP); the native client speaks http only";
        return result;
    }
    const double deadline = seconds_now() + 120;
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const int gai = getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &addresses);
    if (gai != 0)
    {
        result.error = url.host + ": " + gai_strerror(gai);
        return result;
    }
    int fd = -1;
    for (addrinfo *a = addresses; a && fd < 0; a = a->ai_next)
    {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0)
        {
            result.error = errno_text(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(addresses);
    if (fd < 0)
    {
        result.error = "cannot connect: " + result.error;
        return result;
    }
    result.error.clear();

    const bool v6 = url.host.find(':') != std::string::npos;
    std::string request = "POST " + (path.empty() ? "/" : path) + " HTTP/1.1\r\nHost: " +
                          (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    for (const std::string &h : headers)
        request += h + "\r\n";
    request += "\r\n";
    request += body;
    for (size_t sent = 0; sent < request.size();)
    {
        if (!wait_fd(fd, POLLOUT, deadline))
        {
            result.error = "sending timed out";
            close(fd);
            return result;
        }
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR)
        {
            /* the server may answer early (413) and close: read what it said */
            break;
        }
        if (n > 0)
            sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buf[65536];
    while (wait_fd(fd, POLLIN, deadline))
    {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n > 0)
            answer.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fd);

    int major = 0, minor = 0, status = 0;
    const size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || sscanf(answer.c_str(), "HTTP/%d.%d %d", &major, &minor, &status) != 3)
    {
        result.error = answer.empty() ? "the connection closed without an answer" : "not an HTTP answer";
        return result;
    }
    std::string head = answer.substr(0, head_end);
    std::transform(head.begin(), head.end(), head.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    std::string content = answer.substr(head_end + 4);
    if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos)
    {
        std::string decoded;
        size_t at = 0;
        for (;;)
        {
            const size_t line_end = content.find("\r\n", at);
            if (line_end == std::string::npos)
                break;
            const unsigned long size = strtoul(content.c_str() + at, nullptr, 16);
            if (size == 0 || line_end + 2 + size > content.size())
                break;
            decoded.append(content, line_end + 2, size);
            at = line_end + 2 + size + 2;
        }
        content = decoded;
    }
    else
    {
        const size_t length_at = head.find("\r\ncontent-length:");
        if (length_at != std::string::npos)
        {
            const unsigned long length = strtoul(head.c_str() + length_at + 17, nullptr, 10);
            if (length < content.size())
                content.resize(length);
        }
    }
    result.status = status;
    result.body = content;
    return result;
}

} // namespace suite::platform
