// The reference for the survey: a plain AVX2 loop that reads a file in 64 KB blocks
// and keeps the smallest and largest separator count of its lines (lines end at LF),
// printing the rate in MB/s of the best of a few passes over the cached file.
//
//     survey_avx2 FILE [PASSES]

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

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: survey_avx2 FILE [PASSES]\n");
        return 2;
    }
    int passes = argc > 2 ? atoi(argv[2]) : 5;
    double best = 0;
    struct counts counts = {0, 0, 0};
    for (int pass = 0; pass < passes; ++pass) {
        struct timespec start, end;
        long bytes;
        clock_gettime(CLOCK_MONOTONIC, &start);
        counts = survey(argv[1], &bytes);
        clock_gettime(CLOCK_MONOTONIC, &end);
        double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9;
        double rate = (double)bytes / seconds / 1e6;
        if (rate > best) best = rate;
    }
    printf("%.1f MB/s lines=%ld min=%d max=%d\n", best, counts.lines, counts.minimum, counts.maximum);
    return 0;
}
