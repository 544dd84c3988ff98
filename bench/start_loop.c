// Starts a program N times, one after the other, the way the program starts its
// command interpreter (vfork, execve and a wait), and prints the seconds taken:
// the floor of a run's per-line starts, without the starting script's own cost.
// The loop has no signal handlers, so its child needs no signal set to its default
// before execve (which the C library's posix_spawn does for every signal).
//
//     start_loop [--same-cpu] N PROGRAM [ARGUMENT...]
//
// --same-cpu keeps each start on the CPU the loop runs on, from the spawn to the
// wait's end, within the loop's own mask, as the program does for its bundled
// interpreter: the reference then pays no more for where its child runs than the
// program does.

#define _GNU_SOURCE
#include <sched.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    int same_cpu = argc > 1 && strcmp(argv[1], "--same-cpu") == 0;
    argv += same_cpu;
    argc -= same_cpu;
    if (argc < 3) {
        fprintf(stderr, "usage: start_loop [--same-cpu] N PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    long starts = atol(argv[1]);
    cpu_set_t given;
    if (same_cpu && sched_getaffinity(0, sizeof given, &given) != 0) {
        perror("sched_getaffinity");
        return 1;
    }
    struct timespec begin, end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (long i = 0; i < starts; ++i) {
        if (same_cpu) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) {
                perror("sched_setaffinity");
                return 1;
            }
        }
        volatile int exec_error = 0;
        pid_t pid = vfork();
        if (pid == 0) {
            execve(argv[2], argv + 2, environ);
            exec_error = errno;
            _exit(127);
        }
        if (pid < 0 || exec_error != 0) {
            perror(argv[2]);
            return 1;
        }
        int status;
        if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "%s failed\n", argv[2]);
            return 1;
        }
        if (same_cpu && sched_setaffinity(0, sizeof given, &given) != 0) {
            perror("sched_setaffinity");
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.6f\n", (double)(end.tv_sec - begin.tv_sec) + (double)(end.tv_nsec - begin.tv_nsec) * 1e-9);
    return 0;
}
