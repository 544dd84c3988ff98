// The least a run of this design can cost: for every line of the table, the result
// so far read whole, the line's fields appended to its lines, the work file written,
// and the command interpreter started to copy it over the result and waited for, as
// the program does. Nothing else: no DOS names, no pool, no checks, no signals, no
// screen. Its result is the program's, byte for byte, for a table whose lines all
// hold as many fields as the first (the report's tables do).
//
//     line_floor [--same-cpu] TABLE COMSPEC
//
// --same-cpu keeps each start on the CPU the loop runs on, as start_loop does.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "start.h"

static char* whole_file(const char* name, long* size) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) return NULL;
    char* bytes = malloc(status.st_size + 1);
    long got = 0;
    while (bytes && got < status.st_size) {
        ssize_t count = read(fd, bytes + got, status.st_size - got);
        if (count <= 0) return NULL;
        got += count;
    }
    close(fd);
    *size = got;
    return bytes;
}

static int write_all(int fd, const char* bytes, long size) {
    while (size > 0) {
        ssize_t count = write(fd, bytes, size);
        if (count <= 0) return -1;
        bytes += count;
        size -= count;
    }
    return 0;
}

int main(int argc, char** argv) {
    struct starts starts;
    if (take_start_options(&argc, &argv, &starts) != 0) return 1;
    if (argc != 3) {
        fprintf(stderr, "usage: line_floor [--same-cpu] TABLE COMSPEC\n");
        return 2;
    }
    long table_size;
    char* table = whole_file(argv[1], &table_size);
    if (!table) {
        perror(argv[1]);
        return 1;
    }
    char* child[] = {argv[2], "/C", "copy TABWENDE.TMP TABWENDE.OUT >nul", NULL};
    // The result never outgrows the table.
    char* result = malloc(table_size + 1);
    char* merged = malloc(table_size + 1);
    struct timespec begin;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (char* line = table; line < table + table_size;) {
        char* line_end = memchr(line, '\r', table + table_size - line);
        if (!line_end) break;
        long result_size = 0;
        int fd = open("TABWENDE.OUT", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t count;
            while ((count = read(fd, result + result_size, table_size - result_size)) > 0) result_size += count;
            close(fd);
        } else if (errno != ENOENT) {
            perror("TABWENDE.OUT");
            return 1;
        }
        // Result line k gets the line's field k, after a ';' but on the first line.
        long merged_size = 0, at = 0;
        for (char* field = line; field <= line_end;) {
            char* field_end = memchr(field, ';', line_end - field);
            if (!field_end) field_end = line_end;
            if (at < result_size) {
                char* row_end = memchr(result + at, '\r', result_size - at);
                memcpy(merged + merged_size, result + at, row_end - (result + at));
                merged_size += row_end - (result + at);
                merged[merged_size++] = ';';
                at = row_end - result + 2;
            }
            memcpy(merged + merged_size, field, field_end - field);
            merged_size += field_end - field;
            merged[merged_size++] = '\r';
            merged[merged_size++] = '\n';
            field = field_end + 1;
        }
        // The work file only grows from line to line: cut once, then overwritten in
        // place, as the program does.
        fd = open("TABWENDE.TMP", O_WRONLY | O_CREAT | O_CLOEXEC | (line == table ? O_TRUNC : 0), 0644);
        if (fd < 0 || write_all(fd, merged, merged_size) != 0 || close(fd) != 0) {
            perror("TABWENDE.TMP");
            return 1;
        }
        if (start_and_wait(child, &starts) != 0) return 1;
        line = line_end + 2;
    }
    print_seconds_since(&begin);
    return 0;
}
