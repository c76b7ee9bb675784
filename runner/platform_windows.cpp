/*
 * platform_windows.cpp - the runner's platform calls on the platform.
 *
 * Each test runs in a job object of its own that kills every process of the job when the
 * runner closes it; breakaway is not allowed, so whatever the test starts is in the job too.
 * Its output comes through one overlapped pipe, read while the runner waits for the process,
 * so that a chatty test never blocks. The child inherits exactly its three standard handles.
 * Submitting goes through WinHTTP. Text is UTF-8 inside the runner, UTF-16 at every call.
 */
#include "platform.h"

#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace suite::platform {

const char *const exe_suffix = ".exe";
const char separator = '\\';

namespace {

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

/* The system's text for an error code, with the code; module: where 12xxx codes live. */
std::string error_text(DWORD error, HMODULE module = nullptr)
{
    wchar_t *message = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    std::string text = "error " + std::to_string(error);
    if (FormatMessageW(flags, module, error, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr) && message)
    {
        std::wstring m(message);
        while (!m.empty() && (m.back() == L'\n' || m.back() == L'\r' || m.back() == L' ' || m.back() == L'.'))
            m.pop_back();
        text = narrow(m) + " (" + text + ")";
    }
    if (message)
        LocalFree(message);
    return text;
}

std::string last_error_text()
{
    return error_text(GetLastError());
}

/* The path in the form that lifts the MAX_PATH limit, for the folder walks: tests make long
 * names. */
std::wstring long_path(const std::wstring &path)
{
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    if (path.size() > 2 && path[1] == L':')
        return L"\\\\?\\" + path;
    return path;
}

double now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

DWORD ms_until(double deadline)
{
    const double left = deadline - now();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min(left * 1000 + 1, 4.0e9));
}

/* The output pipe: its overlapped read end, one read kept pending at a time. */
struct Pipe
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    char buffer[65536];
    bool pending = false;
    bool open = true;

    /* Starts reads until one is pending or the pipe ends; what completes at once is kept.
     * Gives true when it stopped with more to read, so that a test that writes without pause
     * cannot keep the runner from its clock. */
    bool read(OutputCapture *output)
    {
        for (int reads = 0; open && !pending; reads++)
        {
            if (reads == 16)
                return true;
            DWORD got = 0;
            ResetEvent(overlapped.hEvent);
            if (ReadFile(handle, buffer, sizeof(buffer), &got, &overlapped))
                output->append(buffer, got);
            else if (GetLastError() == ERROR_IO_PENDING)
                pending = true;
            else
                open = false; /* ERROR_BROKEN_PIPE: every writer is gone */
        }
        return false;
    }

    /* Takes the pending read's result once its event is set. */
    void complete(OutputCapture *output)
    {
        DWORD got = 0;
        pending = false;
        if (GetOverlappedResult(handle, &overlapped, &got, FALSE))
            output->append(buffer, got);
        else
            open = false;
    }
};

/* Makes the pipe: the read end for the runner, the inheritable write end for the test. */
bool make_pipe(Pipe *pipe, HANDLE *write_end, std::string *error)
{
    static LONG counter;
    const std::wstring name = L"\\\\.\\pipe\\suite-runner-" + widen(std::to_string(GetCurrentProcessId())) + L"-" +
                              widen(std::to_string(InterlockedIncrement(&counter)));
    pipe->handle = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr);
    if (pipe->handle == INVALID_HANDLE_VALUE)
    {
        *error = "pipe: " + last_error_text();
        return false;
    }
    SECURITY_ATTRIBUTES inherit = { sizeof(inherit), nullptr, TRUE };
    *write_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    pipe->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (*write_end == INVALID_HANDLE_VALUE || !pipe->overlapped.hEvent)
    {
        *error = "pipe: " + last_error_text();
        return false;
    }
    /* the write end is open, so the pipe is connected already: the call only confirms it */
    if (!ConnectNamedPipe(pipe->handle, &pipe->overlapped) && GetLastError() != ERROR_PIPE_CONNECTED)
    {
        *error = "pipe: " + last_error_text();
        return false;
    }
    return true;
}

/* Ends every process of the job and waits until none is left (bounded). */
bool close_job(HANDLE job)
{
    TerminateJobObject(job, 1);
    const double until = now() + 30;
    for (;;)
    {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr))
            return false;
        if (info.ActiveProcesses == 0)
            return true;
        if (now() > until)
            return false;
        Sleep(10);
    }
}

/* Removes one entry; a link (junction or symbolic link) is removed itself, never followed. */
void remove_entry(const std::wstring &path, DWORD attributes, std::vector<std::string> *problems)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
                if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
                    remove_entry(path + L"\\" + data.cFileName, data.dwFileAttributes, problems);
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
    }
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed)
    {
        std::wstring shown = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
        problems->push_back(narrow(shown) + ": " + last_error_text());
    }
}

void list_entries(const std::wstring &dir, const std::string &prefix, std::vector<std::string> *names)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L".."))
            continue;
        const std::string name = prefix + narrow(data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        {
            const size_t before = names->size();
            list_entries(dir + L"\\" + data.cFileName, name + "/", names);
            if (names->size() == before)
                names->push_back(name + "/");
        }
        else
            names->push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void write_handle(DWORD which, const std::string &text)
{
    HANDLE h = GetStdHandle(which);
    DWORD mode, written;
    if (h == INVALID_HANDLE_VALUE || !h)
        return;
    if (GetConsoleMode(h, &mode))
    {
        const std::wstring wide = widen(text);
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    else
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

RunResult run(const Run &request)
{
    /* a program that cannot load (a missing library) or dies must not wait for someone to
     * close a dialog: the children inherit this error mode (the harness sets its own too),
     * unless the user asked for the platform's dialogs */
    const bool interactive = atoi(get_env("KELPTEST_INTERACTIVE").c_str()) != 0;
    if (!interactive)
        SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    RunResult result;
    result.end.kind = ProcessEnd::Kind::not_started;
    Pipe pipe;
    HANDLE write_end = INVALID_HANDLE_VALUE, null_in = INVALID_HANDLE_VALUE, job = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    PROCESS_INFORMATION process = {};
    SECURITY_ATTRIBUTES inherit = { sizeof(inherit), nullptr, TRUE };
    SIZE_T attributes_size = 0;
    HANDLE inherited[2];
    std::wstring command_line;
    STARTUPINFOEXW startup = {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    bool exited = false, timed_out = false;
    double start = now(), deadline;
    OutputCapture output;

    if (!make_pipe(&pipe, &write_end, &result.error))
        goto done;
    null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (null_in == INVALID_HANDLE_VALUE)
    {
        result.error = "NUL: " + last_error_text();
        goto done;
    }

    /* the job: its processes die when it is closed; no breakaway, no error dialogs */
    job = CreateJobObjectW(nullptr, nullptr);
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (interactive ? 0 : JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION);
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    {
        result.error = "job object: " + last_error_text();
        goto done;
    }

    /* only the three standard handles go to the child */
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
    attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, attributes_size));
    inherited[0] = write_end;
    inherited[1] = null_in;
    if (!attributes || !InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size))
    {
        HeapFree(GetProcessHeap(), 0, attributes);
        attributes = nullptr;
        result.error = "attribute list: " + last_error_text();
        goto done;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                   nullptr, nullptr))
    {
        result.error = "attribute list: " + last_error_text();
        goto done;
    }
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = write_end;
    startup.lpAttributeList = attributes;

    /* the command line in the quoting that the child's run time splits back */
    command_line = widen(quote_argument(request.program));
    for (const std::string &a : request.args)
        command_line += L" " + widen(quote_argument(a));

    /* started suspended and put into the job before it runs a single instruction */
    start = now();
    if (!CreateProcessW(widen(request.program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, widen(request.working_dir).c_str(),
                        &startup.StartupInfo, &process))
    {
        result.error = last_error_text();
        goto done;
    }
    if (!AssignProcessToJobObject(job, process.hProcess))
    {
        result.error = "cannot put the test into its job: " + last_error_text();
        TerminateProcess(process.hProcess, 1);
        goto done;
    }
    ResumeThread(process.hThread);
    CloseHandle(write_end);
    write_end = INVALID_HANDLE_VALUE;
    CloseHandle(null_in);
    null_in = INVALID_HANDLE_VALUE;

    /* read while waiting: a test that writes more than the pipe holds must not block */
    deadline = start + request.timeout_s;
    while (!exited)
    {
        const bool more = pipe.read(&output);
        HANDLE waits[2] = { process.hProcess, pipe.overlapped.hEvent };
        const DWORD w =
            WaitForMultipleObjects(pipe.pending ? 2 : 1, waits, FALSE, more ? 0 : ms_until(deadline));
        if (w == WAIT_OBJECT_0)
            exited = true;
        else if (w == WAIT_OBJECT_0 + 1)
            pipe.complete(&output);
        else if (w == WAIT_TIMEOUT && !(more && ms_until(deadline) > 0))
        {
            timed_out = true;
            break;
        }
        else if (w == WAIT_TIMEOUT)
            continue;
        else
        {
            result.error = "wait: " + last_error_text();
            break;
        }
    }

    /* the test has ended or is ended now, and with it everything it started */
    result.job_emptied = close_job(job);
    {
        const double drain_until = now() + 5;
        while (pipe.read(&output) && now() < drain_until)
            ;
        while (pipe.pending)
        {
            if (WaitForSingleObject(pipe.overlapped.hEvent, ms_until(drain_until)) != WAIT_OBJECT_0)
            {
                DWORD got;
                CancelIoEx(pipe.handle, &pipe.overlapped);
                GetOverlappedResult(pipe.handle, &pipe.overlapped, &got, TRUE);
                pipe.pending = false;
                break;
            }
            pipe.complete(&output);
            while (pipe.read(&output) && now() < drain_until)
                ;
        }
    }
    result.output = output.take();
    result.duration_s = now() - start;
    if (timed_out)
        result.end.kind = ProcessEnd::Kind::timed_out;
    else if (exited)
    {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.end.kind = ProcessEnd::Kind::exited;
        result.end.code = code;
    }

done:
    if (pipe.pending)
    {
        DWORD got;
        CancelIoEx(pipe.handle, &pipe.overlapped);
        GetOverlappedResult(pipe.handle, &pipe.overlapped, &got, TRUE);
    }
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (attributes)
    {
        DeleteProcThreadAttributeList(attributes);
        HeapFree(GetProcessHeap(), 0, attributes);
    }
    if (job)
        CloseHandle(job); /* kills whatever is left */
    if (null_in != INVALID_HANDLE_VALUE)
        CloseHandle(null_in);
    if (write_end != INVALID_HANDLE_VALUE)
        CloseHandle(write_end);
    if (pipe.overlapped.hEvent)
        CloseHandle(pipe.overlapped.hEvent);
    if (pipe.handle != INVALID_HANDLE_VALUE)
        CloseHandle(pipe.handle);
    return result;
}

std::string absolute_path(const std::string &path)
{
    const std::wstring wide = widen(path);
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (!n)
        return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(got);
    return narrow(full);
}

std::string self_dir()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n && n < path.size())
        {
            path.resize(n);
            break;
        }
        if (!n || path.size() > 32768)
            return ".";
        path.resize(path.size() * 2);
    }
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? "." : narrow(path.substr(0, slash));
}

bool list_files(const std::string &dir, std::vector<std::string> *names, std::string *error)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((widen(dir) + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
    {
        *error = last_error_text();
        return false;
    }
    do
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names->push_back(narrow(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names->begin(), names->end());
    return true;
}

bool make_work_dir(std::string *path, std::string *error)
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (!n || n > MAX_PATH)
    {
        *error = "no temporary folder: " + last_error_text();
        return false;
    }
    static unsigned counter;
    for (int attempt = 0; attempt < 1000; attempt++)
    {
        const std::wstring candidate = std::wstring(temp) + L"suite-runner-" +
                                       widen(std::to_string(GetCurrentProcessId())) + L"-" +
                                       widen(std::to_string(++counter));
        if (CreateDirectoryW(candidate.c_str(), nullptr))
        {
            *path = narrow(candidate);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
        {
            *error = narrow(candidate) + ": " + last_error_text();
            return false;
        }
    }
    *error = "no free name under the temporary folder";
    return false;
}

std::vector<std::string> list_tree(const std::string &dir)
{
    std::vector<std::string> names;
    list_entries(long_path(widen(dir)), "", &names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> remove_tree(const std::string &dir)
{
    /* a file that another process (a scanner, an indexer) still holds for a moment goes a
     * little later: a few tries, then what is left is reported */
    const std::wstring path = long_path(widen(dir));
    std::vector<std::string> problems;
    for (int attempt = 0; attempt < 10; attempt++)
    {
        problems.clear();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            break;
        remove_entry(path, attributes, &problems);
        if (problems.empty())
            break;
        Sleep(200);
    }
    return problems;
}

bool read_file(const std::string &path, std::string *content, std::string *error)
{
    HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
    {
        *error = last_error_text();
        return false;
    }
    content->clear();
    char buf[65536];
    DWORD got;
    bool ok = true;
    while ((ok = ReadFile(f, buf, sizeof(buf), &got, nullptr)) && got)
        content->append(buf, got);
    if (!ok)
        *error = last_error_text();
    CloseHandle(f);
    return ok;
}

bool write_file(const std::string &path, const std::string &content, std::string *error)
{
    const std::wstring target = widen(path);
    const std::wstring temporary = target + L".tmp" + widen(std::to_string(GetCurrentProcessId()));
    HANDLE f = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
    {
        *error = last_error_text();
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < content.size();)
    {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 24));
        ok = WriteFile(f, content.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
        done += wrote;
    }
    if (!ok)
        *error = last_error_text();
    CloseHandle(f);
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        *error = last_error_text();
        ok = false;
    }
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

void set_env(const char *name, const std::string &value)
{
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

std::string get_env(const char *name)
{
    const std::wstring wide = widen(name);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (!n)
        return "";
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
    return narrow(value);
}

std::string os_version()
{
    /* the version the system reports of itself: GetVersionEx gives a manifest's view of it.
     * RtlGetVersion is declared only in the toolchain's driver-kit headers, which do not go
     * with <windows.h>: its type is written here and the function looked up. */
    typedef LONG(WINAPI * RtlGetVersionFn)(RTL_OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                 reinterpret_cast<void (*)(void)>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    RTL_OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!get || get(&info) != 0)
        return "";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

std::string machine_name()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &n) ? narrow(std::wstring(name, n)) : "";
}

std::string utc_now()
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    char buf[32];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return buf;
}

double seconds_now()
{
    return now();
}

void out(const std::string &text)
{
    write_handle(STD_OUTPUT_HANDLE, text);
}

void err(const std::string &text)
{
    write_handle(STD_ERROR_HANDLE, text);
}

std::vector<std::string> arguments(int, char **)
{
    /* the wide command line, not the narrow argv: names beyond the code page survive */
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; i++)
        args.push_back(narrow(wide[i]));
    if (wide)
        LocalFree(wide);
    return args;
}

HttpResult http_post(const Url &url, const std::string &path, const std::vector<std::string> &headers,
                     const std::string &body)
{
    HttpResult result;
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
    DWORD status = 0, size = sizeof(status), redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    std::wstring header_text;
    for (const std::string &h : headers)
        header_text += widen(h) + L"\r\n";

    session = WinHttpOpen(L"suite_runner", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session || !WinHttpSetTimeouts(session, 30000, 30000, 120000, 120000))
        goto failed;
    connection = WinHttpConnect(session, widen(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0);
    if (!connection)
        goto failed;
    request = WinHttpOpenRequest(connection, L"POST", widen(path.empty() ? "/" : path).c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, url.https ? WINHTTP_FLAG_SECURE : 0);
    /* a redirect would carry the report (and the token) somewhere that was not named */
    if (!request || !WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects)))
        goto failed;
    if (!WinHttpSendRequest(request, header_text.c_str(), static_cast<DWORD>(-1),
                            const_cast<char *>(body.data()), static_cast<DWORD>(body.size()),
                            static_cast<DWORD>(body.size()), 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        goto failed;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        goto failed;
    for (;;)
    {
        DWORD available = 0, got = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            goto failed;
        if (!available)
            break;
        const size_t at = result.body.size();
        result.body.resize(at + available);
        if (!WinHttpReadData(request, result.body.data() + at, available, &got))
            goto failed;
        result.body.resize(at + got);
    }
    result.status = static_cast<int>(status);
    goto done;

failed:
    result.error = error_text(GetLastError(), winhttp);
    result.status = 0;
done:
    if (request)
        WinHttpCloseHandle(request);
    if (connection)
        WinHttpCloseHandle(connection);
    if (session)
        WinHttpCloseHandle(session);
    return result;
}

} // namespace suite::platform
