// The reference for the survey: a plain AVX2 loop that reads a file in 64 KB blocks
// and keeps the smallest and largest separator count of its lines (lines end at LF),
// printing its rate in MB/s over the cached file: all bytes of the passes made in
// SECONDS (default 2) over their whole time, as the benchmark library times the
// program's survey loop, so that both figures are the same kind of mean.
//
//     survey_avx2 FILE [SECONDS]

#include <fcntl.h>
#include <immintrin.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { block_bytes = 64 * 1024 };

struct counts {
    long lines;
    int minimum;
    int maximum;
};

static void end_line(struct counts* counts, int separators) {
    if (separators < counts->minimum) counts->minimum = separators;
    if (separators > counts->maximum) counts->maximum = separators;
    ++counts->lines;
}

static struct counts survey(const char* path, long* bytes) {
    static unsigned char block[block_bytes] __attribute__((aligned(32)));
    struct counts counts = {0, 1 << 30, 0};
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror(path);
        exit(1);
    }
    const __m256i separator = _mm256_set1_epi8(';');
    const __m256i line_feed = _mm256_set1_epi8('\n');
    int separators = 0;
    *bytes = 0;
    for (;;) {
        ssize_t got = read(fd, block, block_bytes);
        if (got <= 0) break;
        *bytes += got;
        ssize_t i = 0;
        for (; i + 32 <= got; i += 32) {
            __m256i chunk = _mm256_load_si256((const __m256i*)(block + i));
            unsigned s = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, separator));
            unsigned n = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, line_feed));
            while (n) {
                unsigned before = (n & -n) - 1;
                end_line(&counts, separators + __builtin_popcount(s & before));
                separators = 0;
                s &= ~(before | (n & -n));
                n &= n - 1;
            }
            separators += __builtin_popcount(s);
        }
        for (; i < got; ++i) {
            if (block[i] == ';') ++separators;
            else if (block[i] == '\n') {
                end_line(&counts, separators);
                separators = 0;
            }
        }
    }
    close(fd);
    return counts;
}

static double now(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec + (double)at.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: survey_avx2 FILE [SECONDS]\n");
        return 2;
    }
    double least = argc > 2 ? atof(argv[2]) : 2;
    struct counts counts = {0, 0, 0};
    long bytes = 0;
    double start = now(), seconds = 0;
    do {
        long pass_bytes;
        counts = survey(argv[1], &pass_bytes);
        bytes += pass_bytes;
        seconds = now() - start;
    } while (seconds < least);
    printf("%.1f MB/s lines=%ld min=%d max=%d\n", (double)bytes / seconds / 1e6, counts.lines, counts.minimum,
           counts.maximum);
    return 0;
}
