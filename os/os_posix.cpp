// The operating system on POSIX systems (Linux and the like).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "os/os.hpp"
#include "os/typed_name.hpp"

namespace morvel::os {

std::string error_text(ErrorCode error) {
    if (std::optional<std::string> own = detail::own_error_text(error)) {
        return *own;
    }
    return std::strerror(static_cast<int>(error));
}

std::vector<std::string> arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Files.

namespace {

ErrorCode last_error() noexcept {
    return static_cast<ErrorCode>(errno);
}

ErrorCode write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Clears O_NONBLOCK, which served only to open the file without waiting.
bool make_blocking(int fd) noexcept {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

File::ReadResult File::read(std::span<char> buffer) noexcept {
    for (;;) {
        const ssize_t got = ::read(native_, buffer.data(), buffer.size());
        if (got >= 0) {
            return {static_cast<std::size_t>(got), 0};
        }
        if (errno != EINTR) {
            return {0, last_error()};
        }
    }
}

bool File::rewind() noexcept {
    return ::lseek(native_, 0, SEEK_SET) == 0;
}

ErrorCode File::write(std::string_view text) noexcept {
    return write_all(native_, text);  // text and binary mode are the same here
}

ErrorCode File::close() noexcept {
    if (native_ == NONE) {
        return 0;
    }
    const int fd = native_;
    native_ = NONE;
    // After EINTR Linux has already released the descriptor; the data is not lost.
    return ::close(fd) == 0 || errno == EINTR ? 0 : last_error();
}

Opened open_input(const std::string& name) {
    // O_NONBLOCK: opening a FIFO without a writer does not wait; reading it then finds the end.
    Opened result{File(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), 0};
    struct stat info {};
    if (!result.file.is_open() || fstat(result.file.native(), &info) != 0) {
        result.error = last_error();
    } else if (S_ISDIR(info.st_mode)) {
        result.error = IS_A_FOLDER;
    } else if (!make_blocking(result.file.native())) {
        result.error = last_error();
    }
    if (result.error != 0) {
        result.file = File();
    }
    return result;
}

Opened create_output(const char* name, LineEnds line_ends) {
    // O_NONBLOCK: opening a FIFO that has no reader would wait for ever without it.
    Opened result{File(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666),
                       line_ends == LineEnds::platform),
                  0};
    if (!result.file.is_open() || !make_blocking(result.file.native())) {
        result.error = last_error();
        result.file = File();
    }
    return result;
}

bool is_same_file(const File& file, const char* name) {
    struct stat open_info {};
    struct stat named_info {};
    return fstat(file.native(), &open_info) == 0 && ::stat(name, &named_info) == 0 &&
           open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

bool is_pipe(const File& file) noexcept {
    struct stat info {};
    return fstat(file.native(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Memory.

namespace {
constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
}

namespace {

// The files that remove_on_interrupt names, as C strings for the signal handlers.
constexpr std::size_t INTERRUPT_FILES = 4;
char g_interrupt_files[INTERRUPT_FILES][4096];
volatile sig_atomic_t g_interrupt_file_set[INTERRUPT_FILES] = {};

// Async-signal-safe: unlink only.
void remove_interrupt_file() noexcept {
    for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
        if (g_interrupt_file_set[i] != 0) {
            ::unlink(g_interrupt_files[i]);
        }
    }
}

}  // namespace

// A file cut short while a view of it is mapped: the kernel answers a touch of a page past the
// file's new end with SIGBUS. The handler tells the fault in the view now mapped from any other
// SIGBUS by its address, and for it writes the notice prepared beforehand and ends the process;
// any other SIGBUS goes to the action there was before.

namespace {

// The pages of the view now mapped, [begin, end); both 0 while no view is.
std::atomic<std::uintptr_t> g_view_begin{0};
std::atomic<std::uintptr_t> g_view_end{0};
// The notice, whole before any view is made, so that the handler only writes it.
std::string g_notice_storage;
std::atomic<const char*> g_notice_text{nullptr};
std::atomic<std::size_t> g_notice_size{0};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the SIGBUS handler reads these");
struct sigaction g_previous_bus_action {};

extern "C" void end_on_cut_short(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // si_code > 0: raised by the system at a touch of memory, not sent by a process.
    if (info->si_code > 0 && address >= g_view_begin.load() && address < g_view_end.load()) {
        remove_interrupt_file();
        write_all(STDERR_FILENO, {g_notice_text.load(), g_notice_size.load()});
        ::_exit(1);
    }
    const int saved_errno = errno;
    if (g_previous_bus_action.sa_handler == SIG_DFL) {
        remove_interrupt_file();  // the process ends
    }
    ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
    ::raise(signal_number);  // taken when the handler returns, or at the fault again
    errno = saved_errno;
}

}  // namespace

void set_cut_short_notice(std::string_view line) {
    const bool installed = g_notice_text.load() != nullptr;
    g_notice_text = nullptr;
    g_notice_storage = line;
    g_notice_size = g_notice_storage.size();
    g_notice_text = g_notice_storage.c_str();
    if (!installed) {
        struct sigaction action {};
        action.sa_sigaction = end_on_cut_short;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous_bus_action);
    }
}

FileMapping::FileMapping(File& file, std::size_t view_limit) noexcept
    : file_(file), view_limit_(view_limit) {
    struct stat info {};
    if (::fstat(file.native(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size_ = viewable(static_cast<std::uint64_t>(info.st_size));
    }
}

FileMapping::~FileMapping() {
    unmap();
}

void FileMapping::unmap() noexcept {
    if (view_ != nullptr) {
        g_view_begin = 0;
        g_view_end = 0;
        ::munmap(view_, view_size_);
        view_ = nullptr;
    }
}

std::span<const char> FileMapping::next() noexcept {
    unmap();
    if (offset_ < size_) {
        const std::size_t size = next_view_size();
        int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
        flags |= MAP_POPULATE;  // the view's pages at once, not a fault each
#endif
        void* const view =
            ::mmap(nullptr, size, PROT_READ, flags, file_.native(), static_cast<off_t>(offset_));
        if (view != MAP_FAILED) {
            static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            view_ = view;
            view_size_ = size;
            g_view_begin = reinterpret_cast<std::uintptr_t>(view);
            g_view_end = g_view_begin + (size + page - 1) / page * page;
            offset_ += size;
            return {static_cast<const char*>(view), size};
        }
    }
    if (size_ != 0) {
        ::lseek(file_.native(), static_cast<off_t>(offset_), SEEK_SET);
        size_ = 0;
    }
    return {};
}

void ZeroFree::operator()(double* p) const noexcept {
    ::munmap(p, bytes);
}

ZeroArray allocate_zeroed(std::size_t count) {
    // Whole pages, so that both ends of the mapping can be trimmed and unmapped.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = (count * sizeof(double) + page - 1) / page * page;
    // Map a large page more than needed, then trim both ends so the array starts on a
    // large-page boundary: large pages save thousands of page faults when a store fills.
    void* mapped = ::mmap(nullptr, bytes + LARGE_PAGE, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const std::size_t head = aligned - start;
    if (head > 0) {
        ::munmap(mapped, head);
    }
    ::munmap(reinterpret_cast<void*>(aligned + bytes), LARGE_PAGE - head);
    auto* array = reinterpret_cast<double*>(aligned);
    ::madvise(array, bytes, MADV_HUGEPAGE);  // a hint; ordinary pages work as well
    return ZeroArray(array, ZeroFree{bytes});
}

// The process and the console.

namespace {

// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG rather than ending the
// process by SIGXFSZ, so that the program's own clean-up runs and says why.
void ignore_file_size_signal() noexcept {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

namespace {

// The error that writes to standard output meet because it was closed when the process was
// prepared (it then holds the null device), or 0.
ErrorCode g_standard_output_closed = 0;

}  // namespace

ErrorCode prepare_process() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
    ignore_file_size_signal();
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            ::open("/dev/null", O_RDWR);  // the lowest free descriptor is this one
            if (fd == STDOUT_FILENO) {
                g_standard_output_closed = EBADF;
            }
        }
    }
    return g_standard_output_closed;
}

ErrorCode write_standard_output(std::string_view text) noexcept {
    return g_standard_output_closed != 0 ? g_standard_output_closed
                                         : write_all(STDOUT_FILENO, text);
}

ErrorCode write_standard_output_bytes(std::string_view bytes) noexcept {
    return write_standard_output(bytes);  // text and bytes are the same here
}

ErrorCode close_standard_output() noexcept {
    if (g_standard_output_closed != 0) {
        return 0;  // the null device in its place; its writes were failed already
    }
    // After EINTR Linux has already released the descriptor; the data is not lost.
    return ::close(STDOUT_FILENO) == 0 || errno == EINTR ? 0 : last_error();
}

void write_standard_error(std::string_view text) noexcept {
    write_all(STDERR_FILENO, text);
}

ErrorKind error_kind(ErrorCode error) noexcept {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return ErrorKind::access;
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::no_space;
        case EFBIG:
            return ErrorKind::too_large;
        case EBADF:
            return ErrorKind::closed;
        case EPIPE:
            return ErrorKind::broken_pipe;
        default:
            return ErrorKind::other;
    }
}

std::optional<TypedName> read_name() noexcept {
    try {
        detail::NameReader reader;
        int c;
        while ((c = std::getc(stdin)) != EOF) {
            const detail::NameReader::Step step = reader.take(static_cast<char>(c));
            if (step == detail::NameReader::Step::done_without) {
                std::ungetc(c, stdin);
            }
            if (step != detail::NameReader::Step::more) {
                break;
            }
        }
        return reader.finish();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::string read_rest_of_name_line() noexcept {
    try {
        detail::LineRest rest;
        int c;
        while ((c = std::getc(stdin)) != EOF && rest.take(static_cast<char>(c))) {
        }
        return std::move(rest).text();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

namespace {

// How long the rest of a key's byte sequence may take to arrive after its first byte.
constexpr int SEQUENCE_GAP_MS = 50;

// The terminal and its settings while a key is awaited, for the signal handler.
volatile sig_atomic_t g_terminal = -1;
termios g_saved_settings;

extern "C" void restore_and_reraise(int signal_number) {
    if (g_terminal >= 0) {
        tcsetattr(g_terminal, TCSANOW, &g_saved_settings);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Signals whose default action ends the process, and that can arrive while keys are awaited
// (Ctrl-C and Ctrl-\ typed at the terminal are plain keys then, but kill can still send them).
constexpr int TERMINATING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};
using Handler = void (*)(int);
Handler g_previous_handlers[std::size(TERMINATING_SIGNALS)];

}  // namespace

KeyWait::KeyWait() noexcept {
    // Only when standard output is the controlling terminal itself (a report sent to another
    // terminal would have its prompt read there, not here), and only with this process in its
    // foreground.
    if (tcgetsid(STDOUT_FILENO) != getsid(0)) {
        return;
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return;  // no controlling terminal: nobody to press a key
    }
    if (tcgetattr(tty, &g_saved_settings) != 0 || tcgetpgrp(tty) != getpgrp()) {
        ::close(tty);
        return;
    }
    termios raw = g_saved_settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys here too
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_terminal = tty;
    // Signals that were ignored stay ignored.
    for (std::size_t i = 0; i < std::size(TERMINATING_SIGNALS); ++i) {
        g_previous_handlers[i] = std::signal(TERMINATING_SIGNALS[i], restore_and_reraise);
        if (g_previous_handlers[i] == SIG_IGN) {
            std::signal(TERMINATING_SIGNALS[i], SIG_IGN);
        }
    }
    // TCSAFLUSH: keys typed before the prompt do not count, only a fresh key press does.
    tcsetattr(tty, TCSAFLUSH, &raw);
    active_ = true;
}

void KeyWait::wait() noexcept {
    if (!active_) {
        return;
    }
    const int tty = g_terminal;
    char key[64];
    ssize_t got;
    do {
        got = ::read(tty, key, sizeof key);
    } while (got < 0 && errno == EINTR);
    // Take the rest of an escape sequence (or multi-byte character) that came with the key.
    pollfd waiting{tty, POLLIN, 0};
    while (got > 0 && poll(&waiting, 1, SEQUENCE_GAP_MS) > 0 && (waiting.revents & POLLIN)) {
        got = ::read(tty, key, sizeof key);
    }
}

KeyWait::~KeyWait() {
    if (!active_) {
        return;
    }
    const int tty = g_terminal;
    tcsetattr(tty, TCSAFLUSH, &g_saved_settings);
    g_terminal = -1;
    for (std::size_t i = 0; i < std::size(TERMINATING_SIGNALS); ++i) {
        std::signal(TERMINATING_SIGNALS[i], g_previous_handlers[i]);
    }
    ::close(tty);
}

// Outputs written whole.

namespace detail {

Target output_target(const std::string& name) {
    Target target;
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) {
        // A dangling link is something: renaming over it would replace the link.
        if (errno == ENOENT && ::lstat(name.c_str(), &info) != 0) {
            target.path = name;
            return target;
        }
        target.error = errno == ENOENT ? NOT_A_FILE : last_error();
        return target;
    }
    if (!S_ISREG(info.st_mode)) {
        target.error = NOT_A_FILE;
        return target;
    }
    target.exists = true;
    target.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    // With the rights the program has (root writes any file, as cp does), and read-only file
    // systems: a file that the user may not change is not replaced either.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        target.error = last_error();
        return target;
    }
    struct stat link {};
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link stays and its target gets the new bytes, as an editor saves through it.
        char* const resolved = ::realpath(name.c_str(), nullptr);
        if (resolved == nullptr) {
            target.error = last_error();
            return target;
        }
        target.path = resolved;
        std::free(resolved);
    } else {
        target.path = name;
    }
    return target;
}

namespace {

// Every signal held back on this thread while it lives, then delivered: what the handlers
// remove and what exists then agree at every moment (the programs run one thread).
class SignalsHeld {
  public:
    SignalsHeld() noexcept {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// The number of the next file beside: each output of the process has a name of its own.
std::atomic<unsigned> g_next_beside{0};

}  // namespace

Created create_beside(const std::string& final_name, LineEnds line_ends) {
    const std::size_t slash = final_name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : final_name.substr(0, slash + 1);
    Created result;
    for (unsigned attempt = 0;; ++attempt) {
        result.name = folder + ".partial-" + std::to_string(::getpid()) + "-" +
                      std::to_string(g_next_beside++) + ".tmp";
        const SignalsHeld held;
        // O_EXCL: never an existing file, nor a link's target. 0600: private until whole.
        const int fd = ::open(result.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            result.file = File(fd, line_ends == LineEnds::platform);
            remove_on_interrupt(result.name);
            return result;
        }
        if (errno != EEXIST || attempt == 100) {
            result.error = last_error();
            return result;
        }
    }
}

ErrorCode set_mode(const File& file, std::optional<std::uint32_t> mode) noexcept {
    mode_t bits = 0;
    if (mode) {
        bits = static_cast<mode_t>(*mode);
    } else {
        const mode_t mask = ::umask(0);  // the only way to read it; set back at once
        ::umask(mask);
        bits = 0666 & ~mask;
    }
    return ::fchmod(file.native(), bits) == 0 ? 0 : last_error();
}

void start_writeback(const File& file, std::uint64_t from, std::uint64_t to) noexcept {
#if defined(__linux__)
    ::sync_file_range(file.native(), static_cast<off_t>(from), static_cast<off_t>(to - from),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)from;
    (void)to;
#endif
}

ErrorCode sync(const File& file) noexcept {
    while (::fsync(file.native()) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return 0;
}

void sync_folder_of(const std::string& name) noexcept {
    try {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    } catch (const std::bad_alloc&) {
        // The rename is done; only its durability is left to the system.
    }
}

ErrorCode put_in_place(const std::string& beside, const std::string& target) {
    const SignalsHeld held;
    if (::rename(beside.c_str(), target.c_str()) != 0) {
        return last_error();
    }
    keep_on_interrupt(beside);
    return 0;
}

void remove_beside(const std::string& beside) noexcept {
    const SignalsHeld held;
    ::unlink(beside.c_str());
    keep_on_interrupt(beside);
}

}  // namespace detail

namespace {

extern "C" void remove_and_end(int signal_number) {
    remove_interrupt_file();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Whether the default action of `signal_number` ends the process (and it can be caught).
// SIGBUS has its handler of its own (end_on_cut_short), which removes the files as well.
bool ends_process(int signal_number) noexcept {
    switch (signal_number) {
        case SIGKILL:
        case SIGSTOP:
        case SIGBUS:
        case SIGXFSZ:
        case SIGCHLD:
        case SIGCONT:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            return true;
    }
}

}  // namespace

void remove_on_interrupt(const std::string& name) {
    if (name.empty() || name.size() >= sizeof g_interrupt_files[0]) {
        return;
    }
    for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
        if (g_interrupt_file_set[i] == 0) {
            std::memcpy(g_interrupt_files[i], name.c_str(), name.size() + 1);
            g_interrupt_file_set[i] = 1;
            break;
        }
    }
    ignore_file_size_signal();
    // Every signal whose default action ends the process; those that were ignored stay
    // ignored, and handlers of the program's own stay.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!ends_process(signal_number)) {
            continue;
        }
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        std::signal(signal_number, remove_and_end);
    }
}

void keep_on_interrupt(const std::string& name) noexcept {
    for (std::size_t i = 0; i < INTERRUPT_FILES; ++i) {
        if (g_interrupt_file_set[i] != 0 && name == g_interrupt_files[i]) {
            g_interrupt_file_set[i] = 0;
            return;
        }
    }
}

namespace {

// What identifies the file that an output name would write: its device and inode when it
// exists (through links), else its folder's and its last component.
struct OutputIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string last;  // empty when the file exists
    bool known = false;
};

OutputIdentity output_identity(const std::string& name) {
    OutputIdentity id;
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        id = {info.st_dev, info.st_ino, {}, true};
        return id;
    }
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    if (::stat(folder.c_str(), &info) == 0) {
        id = {info.st_dev, info.st_ino, slash == std::string::npos ? name : name.substr(slash + 1),
              true};
    }
    return id;
}

}  // namespace

bool same_output(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const OutputIdentity x = output_identity(a);
    const OutputIdentity y = output_identity(b);
    return x.known && y.known && x.device == y.device && x.inode == y.inode && x.last == y.last;
}

std::optional<FileStamp> stamp(const File& file) noexcept {
    struct stat info {};
    if (::fstat(file.native(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void wait_at_test_gate(const char* name) noexcept {
    const char* const gate = std::getenv(name);
    if (gate == nullptr) {
        return;
    }
    // Opening a FIFO for reading waits for its writer; reading it, for the writer's close.
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char byte;
    for (ssize_t got = 1; got != 0;) {
        got = ::read(fd, &byte, 1);
        if (got < 0 && errno != EINTR) {
            break;
        }
    }
    ::close(fd);
}

// Where the program runs.

bool has_own_console() noexcept {
    // A terminal emulator started for the program (a desktop launcher's) makes it the leader
    // of the terminal's session; from a shell, the shell leads it.
    const pid_t self = getpid();
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && getsid(0) == self &&
           tcgetsid(STDIN_FILENO) == self && tcgetsid(STDOUT_FILENO) == self;
}

bool is_device(const File& file) noexcept {
    struct stat status {};
    return fstat(file.native(), &status) == 0 && S_ISCHR(status.st_mode);
}

// The programs are installed on the search path: a command names them alone.
std::string program_beside(std::string_view) {
    return {};
}

std::string working_folder() {
    std::string folder(256, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

}  // namespace morvel::os
