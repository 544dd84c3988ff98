// The screen, standard output and the printer on a POSIX host. The screen is the
// terminal, drawn through its terminfo capabilities; one without a usable entry
// gets plain lines of text. Drawing is eager: every operation appends its bytes to
// a buffer, which flush() writes out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/common/in_use.hpp"
#include "platform/charset.hpp"
#include "platform/posix/cursor_answer.hpp"
#include "platform/posix/descendants.hpp"
#include "platform/posix/screen_restore.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/sys.hpp"
#include "platform/posix/terminal_device.hpp"
#include "platform/posix/terminfo.hpp"
#include "platform/terminal.hpp"

extern char** environ;

namespace tw::platform {

namespace {

// Writes all of it or gives up quietly: a closed pipe is an error like any other
// here, so SIGPIPE is held back for the write and a signal it raised is taken. A
// stop (Ctrl-Z) waits until the bytes are out, so that what its handler writes
// never lands inside a sequence of the program's. `hold`: the descriptor may be
// either; a file or a device that is no terminal is neither. A write that waits
// once a break or a request to end has come (a pipe nobody drains, a terminal that
// takes nothing) gives up too: the break ends the run at the next statement, and
// what the run's end writes there is lost.
void write_quietly(int fd, const char* data, std::size_t size, bool hold = true) {
    if (fd < 0 || size == 0) return;
    sigset_t pipe_signal;
    sigset_t held;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    held = pipe_signal;
    sigaddset(&held, SIGTSTP);
    // Without the hold there is no mask to give back.
    hold = hold && sys::set_thread_mask(SIG_BLOCK, &held, &previous) == 0;
    bool broken = false;
    while (size > 0) {
        long written = sys::again([&] { return sys::write(fd, data, size); });
        if (written < 0) {
            broken = written == -EPIPE;
            break;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    if (!hold) return;
    if (broken && !sigismember(&previous, SIGPIPE)) {
        timespec no_wait{};
        sys::take_signal(&pipe_signal, &no_wait);
    }
    sys::set_thread_mask(SIG_SETMASK, &previous, nullptr);
}

// What a crash handler writes: prepared at set-up, armed once the screen is drawn.
char emergency_bytes[128];
std::size_t emergency_length = 0;
int emergency_fd = -1;
volatile sig_atomic_t emergency_armed = 0;
// What a run that goes on after a stop writes: the cursor hidden again, when it was
// hidden on the screen at the stop.
char hide_bytes[32];
std::size_t hide_length = 0;
volatile sig_atomic_t cursor_hidden_on_screen = 0;
// Set when the run goes on after a stop: the terminal's cursor is where the shell
// left it.
std::atomic<bool> cursor_moved_by_shell{false};

constexpr std::size_t flush_threshold = 16 * 1024;
// How long a terminal has to answer where its cursor is.
constexpr int cursor_answer_milliseconds = 300;

class PosixTerminal final : public Terminal {
public:
    DeviceInformation device_information(int handle) override {
        struct stat status;
        if (sys::file_status(handle, status) != 0) return {};
        return {S_ISCHR(status.st_mode), posix::is_terminal(handle)};
    }

    ScreenSize screen_size() override {
        set_up();
        return size_;
    }

    std::optional<CellPosition> cursor_position() override;
    void put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t attribute) override;
    void scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) override;
    void blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) override;
    void hide_cursor() override;
    void show_cursor(CellPosition at) override;
    void place_cursor(CellPosition at) override;
    void beep() override;

    void write_output(std::span<const std::uint8_t> bytes) override {
        set_up();
        const char* data = reinterpret_cast<const char*>(bytes.data());
        if (fd_ == STDOUT_FILENO) {
            // Standard output that is the screen itself keeps one order with the
            // drawing. Its buffer has its room from the set-up on; what cannot wait
            // in it goes out at once.
            if (screen_.size() + bytes.size() > screen_.capacity()) flush();
            if (bytes.size() > screen_.capacity()) return write_quietly(fd_, data, bytes.size());
            screen_.append(data, bytes.size());
            if (screen_.size() >= flush_threshold) flush();
            return;
        }
        // Redirected output never asks for memory, so that a report on too little
        // of it goes out too. A write that fails is lost, as on DOS.
        if (output_fill_ + bytes.size() > output_.size()) flush();
        if (bytes.size() > output_.size()) return write_quietly(STDOUT_FILENO, data, bytes.size(), output_held_);
        std::copy(data, data + bytes.size(), output_.data() + output_fill_);
        output_fill_ += bytes.size();
    }

    void write_printer(std::span<const std::uint8_t> bytes) override;
    void flush() override;
    void restore() override;

private:
    enum class Mode { none, plain, addressed };

    void set_up();
    void begin_drawing();
    void move_to(int row, int column);
    void append_shown(std::span<const std::uint8_t> bytes);
    void plain_put(CellPosition at, std::span<const std::uint8_t> bytes);
    void plain_move_to(CellPosition at);
    void open_printer();
    void close_printer();

    // The terminal's modes and the signal mask from before the cursor question.
    struct BeforeQuestion {
        termios modes;
        sigset_t signal_mask;
    };
    bool may_ask_cursor();
    std::optional<BeforeQuestion> quiet_for_answer();
    std::optional<CellPosition> read_cursor_answer(CursorAnswer& answer);
    void hand_on_typed(std::string typed, posix::KeyReturn key_return);
    void give_back(const BeforeQuestion& before);

    bool set_up_done_ = false;
    int fd_ = -1;
    Mode mode_ = Mode::none;
    ScreenSize size_{};
    // The terminal's own rows, which may be more than the screen's 255: its full
    // scroll region is what every end gives back.
    int terminal_rows_ = 0;

    // Capabilities: the two with parameters as their templates, the rest as the bytes
    // to send.
    std::string cursor_address_;
    std::string scroll_region_;
    std::string scroll_forward_;
    std::string delete_line_;
    std::string insert_line_;
    std::string clear_to_end_of_line_;
    std::string cursor_invisible_;
    std::string cursor_normal_;
    std::string attributes_off_;
    std::string bell_;
    std::string ask_cursor_;

    std::string screen_;
    std::array<char, flush_threshold> output_{};
    std::size_t output_fill_ = 0;
    bool output_held_ = true;

    // Where the terminal's own cursor stands, when known.
    bool drawn_ = false;
    bool position_known_ = false;
    int row_ = 0;
    int column_ = 0;
    bool answers_cursor_ = true;
    // Whether the bytes in the buffer leave the cursor hidden.
    bool cursor_hidden_ = false;

    enum class Printer { closed, open, absent } printer_ = Printer::closed;
    int printer_fd_ = -1;
    pid_t printer_pid_ = -1;
    bool printer_after_cr_ = false;
};

// Whether a write to the descriptor can raise SIGPIPE (a pipe, a socket) or go to
// a terminal; true where its kind cannot be told.
bool needs_write_hold(int fd) {
    struct stat status;
    if (sys::file_status(fd, status) != 0) return true;
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return false;
    return !S_ISCHR(status.st_mode) || posix::is_terminal(fd);
}

void PosixTerminal::set_up() {
    if (set_up_done_) return;
    set_up_done_ = true;
    // Standard output keeps its kind for the run.
    output_held_ = needs_write_hold(STDOUT_FILENO);
    fd_ = posix::terminal_fd();
    if (fd_ < 0) return;
    screen_.reserve(flush_threshold);

    mode_ = Mode::plain;
    bool entry = posix::terminfo::set_up(fd_);
    winsize window{};
    int columns = 0;
    int rows = 0;
    if (sys::device_control(fd_, TIOCGWINSZ, &window) == 0) {
        columns = window.ws_col;
        rows = window.ws_row;
    }
    if (entry && columns <= 0) columns = posix::terminfo::number_capability("cols");
    if (entry && rows <= 0) rows = posix::terminfo::number_capability("lines");
    if (columns <= 0) columns = 80;
    if (rows <= 0) rows = 25;
    size_ = {static_cast<std::uint8_t>(std::min(columns, 255)), static_cast<std::uint8_t>(std::min(rows, 255))};
    terminal_rows_ = rows;
    if (!entry) return;

    using posix::terminfo::expand;
    using posix::terminfo::string_capability;
    auto template_of = [](const char* name) {
        const char* value = string_capability(name);
        return value ? std::string(value) : std::string();
    };
    cursor_address_ = template_of("cup");
    scroll_region_ = template_of("csr");
    scroll_forward_ = expand(string_capability("ind"));
    if (scroll_forward_.empty()) scroll_forward_.push_back('\n');
    delete_line_ = expand(string_capability("dl1"));
    insert_line_ = expand(string_capability("il1"));
    clear_to_end_of_line_ = expand(string_capability("el"));
    cursor_invisible_ = expand(string_capability("civis"));
    cursor_normal_ = expand(string_capability("cnorm"));
    attributes_off_ = expand(string_capability("sgr0"));
    bell_ = expand(string_capability("bel"));
    ask_cursor_ = expand(string_capability("u7"));
    bool can_scroll_window = !scroll_region_.empty() || (!delete_line_.empty() && !insert_line_.empty());
    if (cursor_address_.empty() || !can_scroll_window || rows < 2) return;
    mode_ = Mode::addressed;

    std::string emergency;
    if (!scroll_region_.empty()) emergency += expand(scroll_region_.c_str(), 0, terminal_rows_ - 1);
    emergency += cursor_normal_ + attributes_off_;
    if (emergency.size() <= sizeof emergency_bytes && cursor_invisible_.size() <= sizeof hide_bytes) {
        std::memcpy(emergency_bytes, emergency.data(), emergency.size());
        emergency_length = emergency.size();
        std::memcpy(hide_bytes, cursor_invisible_.data(), cursor_invisible_.size());
        hide_length = cursor_invisible_.size();
        emergency_fd = fd_;
    }
}

void PosixTerminal::begin_drawing() {
    if (drawn_) return;
    drawn_ = true;
    // Attribute 7 is the terminal's default colours.
    screen_ += attributes_off_;
    emergency_armed = 1;
}

void PosixTerminal::move_to(int row, int column) {
    if (cursor_moved_by_shell.exchange(false)) position_known_ = false;
    if (position_known_ && row == row_ && column == column_) return;
    screen_ += posix::terminfo::expand(cursor_address_.c_str(), row - 1, column - 1);
    position_known_ = true;
    row_ = row;
    column_ = column;
}

void PosixTerminal::append_shown(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) screen_ += displayed_form(byte);
}

void PosixTerminal::put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t) {
    set_up();
    if (mode_ == Mode::plain) {
        plain_put(at, bytes);
    } else if (mode_ == Mode::addressed) {
        begin_drawing();
        move_to(at.row, at.column);
        append_shown(bytes);
        column_ += static_cast<int>(bytes.size());
        // Behind the last column terminals differ; the next cell is addressed anew.
        if (column_ > size_.columns) position_known_ = false;
    }
    if (screen_.size() >= flush_threshold) flush();
}

// Plain lines cannot go back: a cell on another row or before the end of the
// current line starts a new line; rows passed over become empty lines.
void PosixTerminal::plain_put(CellPosition at, std::span<const std::uint8_t> bytes) {
    plain_move_to(at);
    if (at.column > column_) screen_.append(static_cast<std::size_t>(at.column - column_), ' ');
    append_shown(bytes);
    column_ = at.column + static_cast<int>(bytes.size());
}

void PosixTerminal::plain_move_to(CellPosition at) {
    if (!position_known_) {
        // Output begins on a line of its own, where the command prompt left it.
        position_known_ = true;
        row_ = at.row;
        column_ = 1;
    } else if (at.row > row_) {
        for (; row_ < at.row; ++row_) screen_ += "\r\n";
        column_ = 1;
    } else if (at.row < row_ || at.column < column_) {
        screen_ += "\r\n";
        row_ = at.row;
        column_ = 1;
    }
}

void PosixTerminal::scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t) {
    set_up();
    if (mode_ == Mode::plain) {
        // The line being written moves up with the window.
        --row_;
        return;
    }
    if (mode_ != Mode::addressed) return;
    begin_drawing();
    using posix::terminfo::expand;
    const char* region = scroll_region_.c_str();
    const char* address = cursor_address_.c_str();
    if (!scroll_region_.empty()) {
        screen_ += expand(region, top - 1, bottom - 1);
        screen_ += expand(address, bottom - 1, 0);
        screen_ += scroll_forward_;
        screen_ += expand(region, 0, terminal_rows_ - 1);
    } else {
        // Without a scroll region: the top row out, a blank row in above row R.
        screen_ += expand(address, top - 1, 0) + delete_line_;
        screen_ += expand(address, bottom - 1, 0) + insert_line_;
    }
    position_known_ = false;
}

void PosixTerminal::blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t) {
    set_up();
    if (mode_ == Mode::plain) {
        // Clearing the window starts a new line at its top.
        if (top_left.row != 1) return;
        if (position_known_ && column_ > 1) screen_ += "\r\n";
        position_known_ = true;
        row_ = 1;
        column_ = 1;
        return;
    }
    if (mode_ != Mode::addressed) return;
    begin_drawing();
    for (int row = top_left.row; row <= bottom_right.row; ++row) {
        move_to(row, top_left.column);
        if (bottom_right.column == size_.columns && !clear_to_end_of_line_.empty()) {
            screen_ += clear_to_end_of_line_;
        } else {
            int count = bottom_right.column - top_left.column + 1;
            // The terminal's last cell is left alone: writing it may scroll the screen.
            if (row == terminal_rows_ && bottom_right.column == size_.columns) --count;
            screen_.append(static_cast<std::size_t>(std::max(count, 0)), ' ');
            position_known_ = false;
        }
    }
}

void PosixTerminal::hide_cursor() {
    set_up();
    if (mode_ != Mode::addressed) return;
    begin_drawing();
    screen_ += cursor_invisible_;
    cursor_hidden_ = true;
}

void PosixTerminal::show_cursor(CellPosition at) {
    set_up();
    if (mode_ == Mode::plain) {
        // As near as plain lines come: the output position's row.
        if (position_known_ && at.row != row_) plain_move_to({at.row, 1});
        return;
    }
    if (mode_ != Mode::addressed || !drawn_) return;
    move_to(at.row, at.column);
    screen_ += cursor_normal_;
    cursor_hidden_ = false;
}

void PosixTerminal::place_cursor(CellPosition at) {
    set_up();
    if (mode_ != Mode::addressed || !drawn_) return;
    move_to(at.row, at.column);
}

void PosixTerminal::beep() {
    set_up();
    if (mode_ == Mode::none) return;
    screen_ += bell_.empty() ? std::string("\a") : bell_;
}

std::optional<CellPosition> PosixTerminal::cursor_position() {
    set_up();
    if (!may_ask_cursor()) return std::nullopt;
    // Keys left unread for the next program stand before the answer, which could
    // not be read without them.
    const posix::KeyReturn key_return = posix::key_return(fd_);
    if (key_return == posix::KeyReturn::leave_unread && posix::keys_waiting(fd_) > 0) return std::nullopt;
    std::optional<BeforeQuestion> before = quiet_for_answer();
    if (!before) return std::nullopt;
    CursorAnswer answer;
    std::optional<CellPosition> position = read_cursor_answer(answer);
    hand_on_typed(answer.typed(), key_return);
    give_back(*before);
    // A terminal that did not answer once is not kept waiting for again.
    if (!position) answers_cursor_ = false;
    return position;
}

// Only a terminal that speaks the request, and only from the foreground: a
// background process that touched the terminal's modes would be stopped.
bool PosixTerminal::may_ask_cursor() {
    if (mode_ != Mode::addressed || ask_cursor_.empty() || !answers_cursor_) return false;
    return sys::terminal_group(fd_) == sys::own_group();
}

// Neither line editing nor echo, and reads that do not wait, until the answer is in.
std::optional<PosixTerminal::BeforeQuestion> PosixTerminal::quiet_for_answer() {
    BeforeQuestion before;
    if (sys::terminal_modes(fd_, before.modes) != 0) return std::nullopt;
    termios quiet = before.modes;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    // A keyboard hook that reads the terminal on SIGIO waits until the answer is in.
    sigset_t key_signal;
    sigemptyset(&key_signal);
    sigaddset(&key_signal, SIGIO);
    sys::set_thread_mask(SIG_BLOCK, &key_signal, &before.signal_mask);
    if (sys::set_terminal_modes(fd_, TCSANOW, quiet) != 0) {
        sys::set_thread_mask(SIG_SETMASK, &before.signal_mask, nullptr);
        return std::nullopt;
    }
    return before;
}

// The answer is ESC [ row ; column R; bytes around it were typed, and are the
// keyboard's.
std::optional<CellPosition> PosixTerminal::read_cursor_answer(CursorAnswer& answer) {
    flush();
    write_quietly(fd_, ask_cursor_.data(), ask_cursor_.size());
    std::optional<CellPosition> position;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cursor_answer_milliseconds);
    while (!position) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd_, POLLIN, 0};
        long count = sys::poll_for(&ready, 1, static_cast<int>(left.count()));
        if (sys::to_make_again(count)) continue;
        if (count <= 0) break;
        // Byte by byte: what was typed behind the answer stays in the terminal.
        char chunk[1];
        long got = sys::again([&] { return sys::read(fd_, chunk, sizeof chunk); });
        if (got <= 0) break;
        position = answer.take(std::string_view(chunk, static_cast<std::size_t>(got)));
    }
    return position;
}

// Keys typed before the answer came are the keyboard hook's, or, without it, go
// back to the terminal behind the rest of its queue, with echo still off. With
// keys left unread they are lost: FIXME: a moment's keys, between the question
// and its answer.
void PosixTerminal::hand_on_typed(std::string typed, posix::KeyReturn key_return) {
    auto typed_bytes = [&typed] {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size());
    };
    if (!posix::take_typed_keys(typed_bytes()) && key_return == posix::KeyReturn::push_back && !typed.empty()) {
        char rest[64];
        long got;
        while ((got = sys::read(fd_, rest, sizeof rest)) > 0) typed.append(rest, static_cast<std::size_t>(got));
        posix::push_back_keys(fd_, typed_bytes());
    }
}

void PosixTerminal::give_back(const BeforeQuestion& before) {
    // A terminal that refuses its modes back has hung up: nobody is left at it.
    (void)sys::set_terminal_modes(fd_, TCSANOW, before.modes);
    sys::set_thread_mask(SIG_SETMASK, &before.signal_mask, nullptr);
}

void PosixTerminal::write_printer(std::span<const std::uint8_t> bytes) {
    if (printer_ == Printer::closed) open_printer();
    if (printer_ != Printer::open) return;
    // The spooler takes host text: line ends as LF (CR LF as one), the characters in
    // the locale's character set, other control bytes as they are.
    std::string text;
    for (std::uint8_t byte : bytes) {
        bool after_cr = printer_after_cr_;
        printer_after_cr_ = byte == 0x0D;
        if (byte == 0x0D)
            text += '\n';
        else if (byte == 0x0A)
            text += after_cr ? "" : "\n";
        else if (byte < 0x80)
            text += static_cast<char>(byte);
        else
            text += displayed_form(byte);
    }
    write_quietly(printer_fd_, text.data(), text.size());
}

void PosixTerminal::open_printer() {
    printer_ = Printer::absent;
    const char* search_path = std::getenv("PATH");
    std::string lp;
    for (std::string_view rest = search_path ? search_path : ""; lp.empty();) {
        std::size_t colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/lp";
        struct stat status;
        if (sys::status(candidate.c_str(), status) == 0 && S_ISREG(status.st_mode) &&
            sys::may_access(candidate.c_str(), X_OK) == 0)
            lp = candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (lp.empty()) return;

    int ends[2];
    if (sys::pipe_pair(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own process group, so that the break key at the terminal does not cancel
    // the print job.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "lp";
    char* arguments[] = {name, nullptr};
    pid_t pid = -1;
    int failed = posix_spawn(&pid, lp.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    sys::close(ends[0]);
    if (failed != 0) {
        sys::close(ends[1]);
        return;
    }
    printer_ = Printer::open;
    printer_fd_ = ends[1];
    printer_pid_ = pid;
    posix::keep_own_child(pid);
}

void PosixTerminal::close_printer() {
    if (printer_ == Printer::open) {
        sys::close(printer_fd_);
        // A spooler that does not end before a request to end is left to end by
        // itself.
        int status;
        (void)sys::wait_for(printer_pid_, status, 0);
    }
    printer_ = Printer::closed;
    printer_fd_ = -1;
    printer_pid_ = -1;
    posix::keep_own_child(-1);
    printer_after_cr_ = false;
}

void PosixTerminal::flush() {
    write_quietly(fd_, screen_.data(), screen_.size());
    screen_.clear();
    cursor_hidden_on_screen = cursor_hidden_ ? 1 : 0;
    write_quietly(STDOUT_FILENO, output_.data(), output_fill_, output_held_);
    output_fill_ = 0;
}

void PosixTerminal::restore() {
    // The scroll region is set back within every scroll, and the console shows the
    // cursor; what is left are the attributes.
    if (mode_ == Mode::addressed && drawn_) screen_ += attributes_off_;
    flush();
    emergency_armed = 0;
    close_printer();
    drawn_ = false;
    cursor_hidden_ = false;
    position_known_ = false;
}

PosixTerminal posix_terminal;

}  // namespace

template <>
Terminal& host_implementation<Terminal>() {
    return posix_terminal;
}

namespace posix {

void emergency_restore_screen() noexcept {
    if (!emergency_armed || emergency_fd < 0) return;
    (void)sys::write(emergency_fd, emergency_bytes, emergency_length);
}

void take_screen_again() noexcept {
    if (!emergency_armed || emergency_fd < 0) return;
    cursor_moved_by_shell.store(true);
    if (!cursor_hidden_on_screen) return;
    (void)sys::write(emergency_fd, hide_bytes, hide_length);
}

}  // namespace posix

}  // namespace tw::platform
