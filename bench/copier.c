// The floor of one copy: a program with no library at all, started as the command
// interpreter is started ("/C" and "copy SOURCE DESTINATION >nul"), that copies the
// source beside the destination with sendfile and puts it under the destination's
// name the cheapest way that keeps a whole file there at every moment: the two names
// exchanged, the old content unlinked. Nothing is forced out to the disk.
// Built with -nostdlib -static; every system call is made here.
//
// Built with -DRENAME_OVER it renames the copy over the destination instead, as an
// older reference did: ext4 with auto_da_alloc then allocates and writes the new
// blocks at each rename (and, mounted with discard, discards the old ones at once),
// which made that reference slow, and its figure a matter of the disk.

#define SYS_open 2
#define SYS_close 3
#define SYS_fstat 5
#define SYS_sendfile 40
#define SYS_exit 60
#define SYS_unlink 87
#define SYS_renameat2 316
#define RENAME_EXCHANGE 2
#define AT_FDCWD (-100)
#define O_RDONLY 0
#define O_WRONLY 1
#define O_CREAT 0100
#define O_TRUNC 01000
#define O_CLOEXEC 02000000

static long system_call(long number, long a, long b, long c, long d, long e) {
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}

// The kernel's struct stat on x86-64: st_size is at byte 48.
struct host_stat {
    unsigned long words[6];
    long size;
    long rest[11];
};

static int is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of the command text, ended in place.
static char* next_word(char** text) {
    char* p = *text;
    while (*p && is_blank(*p)) ++p;
    if (!*p) return 0;
    char* word = p;
    while (*p && !is_blank(*p)) ++p;
    if (*p) *p++ = 0;
    *text = p;
    return word;
}

static int copy(char* command) {
    char* verb = next_word(&command);
    char* source = next_word(&command);
    char* destination = next_word(&command);
    if (!verb || !source || !destination) return 1;
    char temporary[4096];
    unsigned long n = 0;
    while (destination[n] && n < sizeof temporary - 4) {
        temporary[n] = destination[n];
        ++n;
    }
    temporary[n++] = '.';
    temporary[n++] = 'c';
    temporary[n++] = 'p';
    temporary[n] = 0;
    long in = system_call(SYS_open, (long)source, O_RDONLY | O_CLOEXEC, 0, 0, 0);
    if (in < 0) return 1;
    struct host_stat status;
    if (system_call(SYS_fstat, in, (long)&status, 0, 0, 0) < 0) return 1;
    long out = system_call(SYS_open, (long)temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, 0, 0);
    if (out < 0) return 1;
    long left = status.size;
    while (left > 0) {
        long sent = system_call(SYS_sendfile, out, in, 0, left, 0);
        if (sent <= 0) return 1;
        left -= sent;
    }
    system_call(SYS_close, out, 0, 0, 0, 0);
    system_call(SYS_close, in, 0, 0, 0, 0);
#ifndef RENAME_OVER
    if (system_call(SYS_renameat2, AT_FDCWD, (long)temporary, AT_FDCWD, (long)destination, RENAME_EXCHANGE) == 0)
        return system_call(SYS_unlink, (long)temporary, 0, 0, 0, 0) < 0;
#endif
    // No destination yet, or a file system without exchange.
    if (system_call(SYS_renameat2, AT_FDCWD, (long)temporary, AT_FDCWD, (long)destination, 0) < 0) return 1;
    return 0;
}

// argc and argv as the kernel leaves them on the stack.
int copier_main(long* stack) {
    long count = stack[0];
    char** words = (char**)(stack + 1);
    if (count < 3) return 1;
    return copy(words[2]);
}

__asm__(".globl _start\n"
        "_start:\n"
        "  xor %rbp, %rbp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call copier_main\n"
        "  mov %eax, %edi\n"
        "  mov $60, %eax\n"
        "  syscall\n");
