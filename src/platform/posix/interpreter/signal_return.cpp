// The trampoline through which a handler set by sys.hpp returns from a signal: the
// kernel asks the caller for one, and no C library gives it here.

#if defined(__x86_64__)
__asm__(".text\n"
        ".globl tw_signal_return\n"
        ".type tw_signal_return,@function\n"
        "tw_signal_return:\n"
        "  mov $15, %eax\n"  // rt_sigreturn
        "  syscall\n");
#endif
