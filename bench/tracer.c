/* What a program itself costs from exec to exit, for bench/startup.

   Usage: tracer [--steps] PROGRAM [ARGUMENT...]

   Runs PROGRAM with standard output on /dev/null and stops it, by ptrace, at
   the moment it exits, while its memory is still mapped. It then prints one
   line: the peak resident set (VmHWM of /proc/PID/status, in kB) and the
   minor page faults (/proc/PID/stat) that the program took from the start of
   its exec to its exit. Both are the new program's own: exec gives it a new
   address space, whose peak starts from nothing, and the faults counted
   before the exec, in the copy of this tracer, are taken off. Exits with the
   program's status, or 1, saying "tracer: WHY", when the program could not
   be run or measured; 2 when called wrongly.

   With --steps it runs the program one instruction at a time instead and
   prints, before that line, the address of each instruction it executes,
   one a line in hexadecimal: a native trace of the run, from which
   bench/order-symbols learns which functions start-up runs. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

static int fail(const char* what)
{
    fprintf(stderr, "tracer: %s\n", what);
    return 1;
}

/* The minor faults of the process pid so far, or -1. */
static long minor_faults(pid_t pid)
{
    char path[64];
    char line[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        return -1;
    }
    const size_t length = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[length] = '\0';
    /* The command name, in parentheses, may hold spaces: the fields are
       counted from its closing parenthesis. minflt is the tenth field. */
    const char* field = strrchr(line, ')');
    if (field == NULL) {
        return -1;
    }
    long faults = -1;
    if (sscanf(field + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &faults) != 1) {
        return -1;
    }
    return faults;
}

/* The peak resident set of the process pid in kB, or -1. */
static long peak_resident(pid_t pid)
{
    char path[64];
    char line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        return -1;
    }
    long peak = -1;
    while (fgets(line, sizeof line, file) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
            break;
        }
    }
    fclose(file);
    return peak;
}

/* The address of the next instruction of the stopped process pid, or 0. */
static unsigned long next_instruction(pid_t pid)
{
    struct user_regs_struct regs;
    struct iovec vector = {&regs, sizeof regs};
    if (ptrace(PTRACE_GETREGSET, pid, (void*)1 /* NT_PRSTATUS */, &vector) < 0) {
        return 0;
    }
#if defined(__x86_64__)
    return regs.rip;
#elif defined(__aarch64__)
    return regs.pc;
#else
    return 0;
#endif
}

int main(int argc, char** argv)
{
    int steps = argc > 1 && strcmp(argv[1], "--steps") == 0;
    argv += steps;
    argc -= steps;
    if (argc < 2) {
        fprintf(stderr, "usage: tracer [--steps] PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return fail("cannot fork");
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
            ptrace(PTRACE_TRACEME, 0, NULL, NULL) < 0) {
            _exit(127);
        }
        close(null);
        /* Stops here so that the faults of this copy can be counted. */
        raise(SIGSTOP);
        execv(argv[1], argv + 1);
        _exit(127);
    }

    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGSTOP) {
        return fail("the child did not stop before its exec");
    }
    const long before = minor_faults(pid);
    if (before < 0 ||
        ptrace(PTRACE_SETOPTIONS, pid, NULL,
               (void*)(PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) < 0 ||
        ptrace(PTRACE_CONT, pid, NULL, NULL) < 0) {
        return fail("cannot trace the child");
    }

    int executed = 0;
    long peak = -1;
    long faults = -1;
    enum __ptrace_request resume = PTRACE_CONT;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) {
            return fail("lost the child");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        int pass_on = 0;
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXEC) {
            executed = 1;
            if (steps) {
                resume = PTRACE_SINGLESTEP;
                printf("%lx\n", next_instruction(pid));
            }
        } else if (event == PTRACE_EVENT_EXIT) {
            /* Still mapped: the address space goes only after this stop. */
            peak = peak_resident(pid);
            const long after = minor_faults(pid);
            faults = after < 0 ? -1 : after - before;
            resume = PTRACE_CONT;
        } else if (event == 0 && WSTOPSIG(status) == SIGTRAP && resume == PTRACE_SINGLESTEP) {
            const unsigned long address = next_instruction(pid);
            if (address == 0) {
                return fail("cannot read the child's instruction address");
            }
            printf("%lx\n", address);
        } else if (event == 0) {
            /* A signal for the program: deliver it as it came. */
            pass_on = WSTOPSIG(status);
        }
        if (ptrace(resume, pid, NULL, (void*)(long)pass_on) < 0) {
            return fail("cannot resume the child");
        }
    }
    if (!executed) {
        fprintf(stderr, "tracer: cannot run %s\n", argv[1]);
        return 1;
    }
    if (peak < 0 || faults < 0) {
        return fail("cannot read /proc at the child's exit");
    }
    printf("%ld %ld\n", peak, faults);
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
