// What the start loop and the least run share: the command interpreter started as
// the program starts it (vfork, execve and a wait), each start kept on the CPU the
// loop runs on with --same-cpu, within the loop's own mask, as the program keeps its
// bundled interpreter; and the seconds a loop took. Define _GNU_SOURCE before any
// include.

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct starts {
    int same_cpu;
    cpu_set_t given;  // the loop's own mask, with --same-cpu
};

// Takes --same-cpu off the front of the arguments; 0, or -1 after a message when the
// loop's mask cannot be read.
static int take_start_options(int* argc, char*** argv, struct starts* starts) {
    starts->same_cpu = *argc > 1 && strcmp((*argv)[1], "--same-cpu") == 0;
    *argv += starts->same_cpu;
    *argc -= starts->same_cpu;
    if (starts->same_cpu && sched_getaffinity(0, sizeof starts->given, &starts->given) != 0) {
        perror("sched_getaffinity");
        return -1;
    }
    return 0;
}

// Starts child[0] with its arguments and waits for it: 0 when it ended with status
// 0, else -1 after a message.
static int start_and_wait(char** child, const struct starts* starts) {
    if (starts->same_cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            perror("sched_setaffinity");
            return -1;
        }
    }
    volatile int exec_error = 0;
    pid_t pid = vfork();
    if (pid == 0) {
        execve(child[0], child, environ);
        exec_error = errno;
        _exit(127);
    }
    if (pid < 0 || exec_error != 0) {
        perror(child[0]);
        return -1;
    }
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", child[0]);
        return -1;
    }
    if (starts->same_cpu && sched_setaffinity(0, sizeof starts->given, &starts->given) != 0) {
        perror("sched_setaffinity");
        return -1;
    }
    return 0;
}

static void print_seconds_since(const struct timespec* begin) {
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.6f\n", (double)(end.tv_sec - begin->tv_sec) + (double)(end.tv_nsec - begin->tv_nsec) * 1e-9);
}
