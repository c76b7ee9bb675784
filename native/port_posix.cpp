/*
 * port_posix.cpp - the harness's platform calls for the native (Linux) test build.
 *
 * Stands in for what the harness expects of the platform: a thread-local slot, a named mutex
 * shared between processes, the thread's last error, a millisecond tick count, a readability
 * check for strings, and the handler of unhandled exceptions, made of signal handlers. The error
 * mode has no counterpart and is ignored.
 */
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <windows.h>

#include "port.h"
#include "native_layer.h"

/* ---- unhandled exceptions: fatal signals ------------------------------------------------------ */

/* A signal handler may call nothing that allocates or locks, so the modules loaded at start-up
 * are listed beforehand. An address is shown as an offset in its module the way the module's
 * own file places it (the load bias taken off), as `addr2line -e <module> 0x<offset>` reads it;
 * an address outside them (a module loaded later, or no module) is shown bare. */
namespace {

struct module_range
{
    uintptr_t start, end, bias;
    char name[64];
};

module_range modules[64];
int module_count;
char program_name[64];
void (*crash_report)(const struct kelptest_port_crash *crash);

/* A thread's stack, used up by a runaway recursion, leaves no room for its handler: the main
 * thread's handlers run on this one, those of every other thread that reports on one of its own. */
char alternate_stack[64 * 1024];

struct thread_stack
{
    void *memory;
    ~thread_stack()
    {
        stack_t off;
        if (!memory) return;
        memset(&off, 0, sizeof(off));
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        free(memory);
    }
};

thread_local thread_stack own_stack;

const int fatal_signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

void copy_base_name(char *target, size_t size, const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t i;
    for (i = 0; i + 1 < size && base[i]; i++) target[i] = base[i];
    target[i] = 0;
}

int note_module(struct dl_phdr_info *info, size_t, void *)
{
    uintptr_t start = UINTPTR_MAX, end = 0;

    if (module_count == static_cast<int>(sizeof(modules) / sizeof(modules[0]))) return 1;
    module_range &module = modules[module_count];
    for (int i = 0; i < info->dlpi_phnum; i++)
    {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        uintptr_t first = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type != PT_LOAD) continue;
        if (first < start) start = first;
        if (first + segment.p_memsz > end) end = first + segment.p_memsz;
    }
    if (start >= end) return 0;
    copy_base_name(module.name, sizeof(module.name), *info->dlpi_name ? info->dlpi_name : program_name);
    if (!*module.name) return 0;
    module.start = start;
    module.end = end;
    module.bias = info->dlpi_addr;
    module_count++;
    return 0;
}

/* Where the thread was: the instruction that faulted, or for a raised signal the one in the
 * system call that raised it. */
uintptr_t fault_address(const siginfo_t *info, const void *context)
{
#if defined(__x86_64__)
    (void)info;
    return static_cast<uintptr_t>(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return reinterpret_cast<uintptr_t>(info->si_addr);
#endif
}

void on_fatal_signal(int signal, siginfo_t *info, void *context)
{
    struct kelptest_port_crash crash = { static_cast<unsigned long>(signal), nullptr, fault_address(info, context) };
    struct sigaction action;

    for (int i = 0; i < module_count; i++)
        if (crash.address >= modules[i].start && crash.address < modules[i].end)
        {
            crash.module = modules[i].name;
            crash.address -= modules[i].bias;
            break;
        }
    crash_report(&crash);

    /* The signal's default action ends the process: a raised signal is raised again and taken
     * when the handler returns; a fault happens again at the same instruction. */
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    if (info->si_code <= 0) raise(signal);
}

}

extern "C" {

void kelptest_port_catch_crashes(void (*report)(const struct kelptest_port_crash *crash))
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    stack_t stack;
    struct sigaction action;

    path[length > 0 ? length : 0] = 0;
    copy_base_name(program_name, sizeof(program_name), path);
    module_count = 0;
    dl_iterate_phdr(note_module, nullptr);
    crash_report = report;

    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatal_signals) sigaction(signal, &action, nullptr);
}

/* A thread other than the main one gets an alternate stack of its own with its record. */
void kelptest_port_new_thread(void)
{
    stack_t stack;
    if (sigaltstack(nullptr, &stack) || !(stack.ss_flags & SS_DISABLE)) return; /* it has one */
    if (!(stack.ss_sp = malloc(sizeof(alternate_stack)))) return;
    stack.ss_size = sizeof(alternate_stack);
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr)) free(stack.ss_sp);
    else own_stack.memory = stack.ss_sp;
}

/* Signal handlers cannot take the named mutex safely: a crash report goes out without it, in
 * whole writes. */
int kelptest_port_crash_lock(void *, unsigned) { return 0; }

void kelptest_port_write_stdout(const char *text, size_t length)
{
    while (length)
    {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void kelptest_port_sleep(unsigned milliseconds)
{
    struct timespec pause = { static_cast<time_t>(milliseconds / 1000),
                              static_cast<long>(milliseconds % 1000) * 1000000L };
    while (nanosleep(&pause, &pause) && errno == EINTR) {}
}

/* The thread-local slots: a block of each thread's own, as the platform keeps its first slots in
 * the thread environment block; slots are handed out in order and never freed. */
__thread void *kelp_native_tls_slots[KELPTEST_PORT_QUICK_SLOTS];
static unsigned slots_taken;

unsigned kelptest_port_tls_alloc(void)
{
    unsigned index = __atomic_fetch_add(&slots_taken, 1, __ATOMIC_SEQ_CST);
    return index < KELPTEST_PORT_QUICK_SLOTS ? index : KELPTEST_PORT_NO_TLS;
}

/* The platform's slot lookup clears the thread's last error on success, and its output may
 * change it (a console query on a redirected stream fails); the stand-ins do the same, so that
 * what the harness does to keep the last error is exercised here too. */
void *kelptest_port_tls_get(unsigned index)
{
    kelp_native_set_last_error(0);
    return index < KELPTEST_PORT_QUICK_SLOTS ? kelp_native_tls_slots[index] : NULL;
}

void kelptest_port_tls_set(unsigned index, void *value)
{
    if (index < KELPTEST_PORT_QUICK_SLOTS) kelp_native_tls_slots[index] = value;
}
unsigned long kelptest_port_get_last_error(void) { return kelp_native_get_last_error(); }
void kelptest_port_set_last_error(unsigned long error) { kelp_native_set_last_error(error); }
void *kelptest_port_alloc_zeroed(size_t size) { return calloc(1, size); }

/* The named mutex: a lock on a file named after it, which the system drops when its holder
 * dies (as the platform abandons a mutex), taken under a recursive lock of the process, since
 * the file lock does not tell one thread of a process from another. */
struct named_mutex
{
    int fd;
    pthread_mutex_t local;
    int depth; /* how often the owning thread holds it */
};

void *kelptest_port_create_mutex(const char *name)
{
    char path[256];
    pthread_mutexattr_t attributes;
    named_mutex *mutex;
    int fd;

    snprintf(path, sizeof(path), "/tmp/%s.%u", name, static_cast<unsigned>(getuid()));
    if ((fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) < 0) return NULL;
    if (!(mutex = static_cast<named_mutex *>(calloc(1, sizeof(*mutex)))))
    {
        close(fd);
        return NULL;
    }
    mutex->fd = fd;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->local, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return mutex;
}

unsigned kelptest_port_wait_mutex(void *handle, unsigned timeout)
{
    named_mutex *mutex = static_cast<named_mutex *>(handle);
    unsigned start = kelptest_port_tick_count();
    struct timespec until;

    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout / 1000;
    until.tv_nsec += (timeout % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) { until.tv_sec++; until.tv_nsec -= 1000000000L; }
    if (pthread_mutex_timedlock(&mutex->local, &until)) return 0x102; /* WAIT_TIMEOUT */
    if (mutex->depth++) return 0;
    while (flock(mutex->fd, LOCK_EX | LOCK_NB))
    {
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (kelptest_port_tick_count() - start >= timeout)
        {
            mutex->depth--;
            pthread_mutex_unlock(&mutex->local);
            return 0x102;
        }
        usleep(1000);
    }
    return 0;
}

void kelptest_port_release_mutex(void *handle)
{
    named_mutex *mutex = static_cast<named_mutex *>(handle);
    if (!--mutex->depth) flock(mutex->fd, LOCK_UN);
    pthread_mutex_unlock(&mutex->local);
}

unsigned kelptest_port_tick_count(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

void kelptest_port_set_error_mode(unsigned) {}

/* Reads the string through the kernel, which reports unreadable memory instead of faulting. */
int kelptest_port_bad_string_w(const kelptest_wchar *str, int length)
{
    kelptest_wchar unit;
    for (int i = 0; length == -1 || i < length; i++)
    {
        struct iovec local = { &unit, sizeof(unit) };
        struct iovec remote = { const_cast<kelptest_wchar *>(str + i), sizeof(unit) };
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof(unit))) return 1;
        if (!unit) break;
    }
    return 0;
}

/* A process handle of the native build is a pid_t cast to a pointer. */
int kelptest_port_wait_process(void *process, unsigned timeout, unsigned *exit_code)
{
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(process));
    unsigned start = kelptest_port_tick_count();
    int status;

    if (pid <= 0) return 0; /* not a process: waitpid would take it as any child */
    for (;;)
    {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 || kelptest_port_tick_count() - start >= timeout) return 0;
        usleep(1000);
    }
    if (WIFEXITED(status)) *exit_code = static_cast<unsigned>(WEXITSTATUS(status));
    else *exit_code = kelp_native_signal_status(WTERMSIG(status));
    return 1;
}

int kelptest_port_getenv(const char *name, char *buf, size_t size)
{
    const char *value = getenv(name);
    if (!value || !*value) return 0;
    if (strlen(value) >= size) return -1;
    strcpy(buf, value);
    return 1;
}

void kelptest_port_vprint(const char *format, va_list args)
{
    vprintf(format, args);
    kelp_native_set_last_error(6); /* ERROR_INVALID_HANDLE */
}
/* The stand-in of the platform's _vsnprintf: a cut result is left unterminated, as there. */
void kelptest_port_vformat(char *buf, size_t size, const char *format, va_list args) { _vsnprintf(buf, size, format, args); }
void kelptest_port_unbuffer_stdout(void) { setvbuf(stdout, NULL, _IONBF, 0); }
void kelptest_port_flush_stdout(void) { fflush(stdout); }
void kelptest_port_exit(int code) { fflush(stdout); _exit(code); }

}
