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
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "start.h"

int main(int argc, char** argv) {
    struct starts starts;
    if (take_start_options(&argc, &argv, &starts) != 0) return 1;
    if (argc < 3) {
        fprintf(stderr, "usage: start_loop [--same-cpu] N PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    long count = atol(argv[1]);
    struct timespec begin;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (long i = 0; i < count; ++i)
        if (start_and_wait(argv + 2, &starts) != 0) return 1;
    print_seconds_since(&begin);
    return 0;
}
