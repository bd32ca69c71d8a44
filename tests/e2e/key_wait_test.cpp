// The final key wait, under a pseudo-terminal that the test creates and that the program has
// as its controlling terminal: the file name is typed on it, then one key ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "expected_text.hpp"
#include "fixtures.hpp"
#include "sandbox.hpp"

namespace morvel::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A morvel process whose standard input, output and error and controlling terminal are the
// slave side of a fresh pseudo-terminal, whose session it leads: the terminal is its own, as
// one that a desktop launcher opens for it. The test types on the master side and reads what
// the terminal shows there; it keeps a slave descriptor of its own to look at the
// terminal's settings and its unread input after the program has gone.
class TerminalRun {
  public:
    // `stdin_file`, if not empty, becomes standard input instead of the terminal. `program`
    // is run instead of morvel, with `arguments`.
    explicit TerminalRun(const Sandbox& box, const std::string& stdin_file = "",
                         const char* program = MORVEL_BINARY,
                         const std::vector<std::string>& arguments = {}) {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        const std::string slave_name = ptsname(master_);
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) {
            return;
        }
        const std::string work = box.work().string();
        StartReport report;
        pid_ = fork();
        if (pid_ == 0) {
            // A new session whose controlling terminal is the slave.
            if (setsid() < 0) {
                report.failed("start a new session", 126);
            }
            const int tty = open(slave_name.c_str(), O_RDWR);
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0 || dup2(tty, 0) < 0 || dup2(tty, 1) < 0 ||
                dup2(tty, 2) < 0) {
                report.failed("take the terminal", 126);
            }
            if (chdir(work.c_str()) != 0) {
                report.failed("enter the working folder", 126);
            }
            close(tty);
            if (!stdin_file.empty()) {
                const int in = open(stdin_file.c_str(), O_RDONLY);
                if (in < 0 || dup2(in, 0) < 0) {
                    report.failed("connect standard input", 126);
                }
                close(in);
            }
            // The program starts with the default actions and no signal blocked, however the
            // test itself was started (a shell may have ignored SIGINT, say).
            for (const int signal_number : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM}) {
                signal(signal_number, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(program, argv.data());
            report.failed("run the program");
        }
        if (pid_ > 0) {
            start_problem_ = report.wait();
        }
    }

    ~TerminalRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return pid_ > 0 && start_problem_.empty(); }
    // Why the program did not start, if it did not.
    std::string start_problem() const {
        return pid_ > 0 ? start_problem_ : "no pseudo-terminal or no process for the program";
    }
    const std::string& shown() const { return shown_; }
    const termios& settings_before() const { return before_; }

    // Reads what the terminal shows until `text` has appeared (at `from` or later), or the
    // time is up.
    bool wait_for(std::string_view text, milliseconds limit, std::size_t from = 0) {
        const auto deadline = Clock::now() + limit;
        while (shown_.find(text, from) == std::string::npos) {
            if (Clock::now() > deadline) {
                return false;
            }
            read_shown(milliseconds(20));
        }
        return true;
    }

    // Keeps reading the terminal for a while.
    void watch(milliseconds duration) {
        const auto deadline = Clock::now() + duration;
        while (Clock::now() < deadline) {
            read_shown(milliseconds(10));
        }
    }

    void type(std::string_view keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits until the program has read everything typed so far; false after `limit`.
    bool typed_keys_taken(milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        int pending = 0;
        while (ioctl(slave_, FIONREAD, &pending) == 0 && pending > 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return pending == 0;
    }

    bool running() {
        if (exited_) {
            return false;
        }
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        exited_ = done == pid_;
        return !exited_;
    }

    // Waits for the program to end, reading the terminal meanwhile.
    bool wait_exit(milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > deadline) {
                return false;
            }
            read_shown(milliseconds(10));
        }
        read_shown(milliseconds(50));
        return true;
    }

    int status() const { return status_; }
    pid_t pid() const { return pid_; }

    // Whatever input the terminal still holds unread: a line feed is typed to complete any
    // partial line, then one line is read from the slave side. Only the line feed means
    // nothing was left behind.
    std::string unread_input() {
        type("\n");
        std::string line;
        pollfd ready{slave_, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&ready, 1, 2000) > 0) {
            char buffer[256];
            const ssize_t got = read(slave_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(got));
        }
        return line;
    }

    termios settings_now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

  private:
    void read_shown(milliseconds limit) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(limit.count())) > 0) {
            char buffer[4096];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                shown_.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    termios before_{};
    std::string start_problem_;
    std::string shown_;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

struct KeyCase {
    const char* label;
    std::string keys;  // the bytes the terminal sends for the key
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.label;
}

const std::string& instructions_shown() {
    static const std::string text = crlf(console_text("instructions"));
    return text;
}

const std::string& key_prompt_shown() {
    static const std::string text = crlf(console_text("press_any_key"));
    return text;
}

// Types the name line once morvel asks for it, and waits until it asks for a key.
void reach_the_key_prompt(TerminalRun& term, const std::string& name_line) {
    ASSERT_TRUE(term.started()) << term.start_problem();
    ASSERT_TRUE(term.wait_for(instructions_shown(), milliseconds(5000))) << term.shown();
    term.type(name_line);
    ASSERT_TRUE(term.wait_for(key_prompt_shown(), milliseconds(5000))) << term.shown();
}

class KeyWaitTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyWaitTest, OneKeyEndsTheRunAndTheTerminalIsAsBefore) {
    Sandbox box;
    box.write("data.txt", TWO_PEAKS_DATA);
    TerminalRun term(box);
    // The rest of the name line stays in standard input; it must not count as the key.
    ASSERT_NO_FATAL_FAILURE(reach_the_key_prompt(term, "data.txt extra\n"));
    term.watch(milliseconds(300));
    ASSERT_TRUE(term.running()) << "the wait ended before any key was pressed";

    term.type(GetParam().keys);
    ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(term.status())) << "ended by signal " << WTERMSIG(term.status());
    EXPECT_EQ(WEXITSTATUS(term.status()), 0);

    // The report was shown, and the key was not echoed after the prompt.
    EXPECT_NE(term.shown().find("Total samples = 4"), std::string::npos) << term.shown();
    const std::string& tail = key_prompt_shown();
    ASSERT_GE(term.shown().size(), tail.size());
    EXPECT_EQ(term.shown().substr(term.shown().size() - tail.size()), tail);

    EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before()));
    // No part of the key (the rest of an escape sequence, say) is left for the shell.
    EXPECT_EQ(term.unread_input(), "\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWaitTest,
                         testing::Values(KeyCase{"letter", "q"}, KeyCase{"cursor_up", "\x1b[A"},
                                         KeyCase{"cursor_up_application_mode", "\x1bOA"},
                                         KeyCase{"function_key_f5", "\x1b[15~"},
                                         KeyCase{"two_byte_character", "\xc3\xa9"},
                                         KeyCase{"enter", "\r"}, KeyCase{"ctrl_c", "\x03"},
                                         KeyCase{"ctrl_backslash", "\x1c"},
                                         KeyCase{"ctrl_z", "\x1a"}, KeyCase{"ctrl_s", "\x13"},
                                         KeyCase{"ctrl_q", "\x11"}),
                         [](const testing::TestParamInfo<KeyCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// The name comes from a file on standard input that holds more text after it; the key is
// read from the terminal itself, so that text does not end the wait.
TEST(KeyWaitFromTerminalTest, StandardInputDoesNotEndTheWait) {
    Sandbox box;
    box.write("data.txt", TWO_PEAKS_DATA);
    box.write("names.txt", "data.txt\nq\nmore keys\n");
    TerminalRun term(box, box.path("names.txt").string());
    ASSERT_TRUE(term.started()) << term.start_problem();
    ASSERT_TRUE(term.wait_for(key_prompt_shown(), milliseconds(5000))) << term.shown();
    term.watch(milliseconds(300));
    ASSERT_TRUE(term.running()) << "the wait ended before any key was pressed";
    term.type("x");
    ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(term.status()));
    EXPECT_EQ(WEXITSTATUS(term.status()), 0);
    EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before()));
}

// A key whose sequence arrives in two parts, the second after the first byte was read: the
// rest is taken as part of the key and not left for the shell.
TEST(KeyWaitFromTerminalTest, SequenceArrivingInPartsIsTakenWhole) {
    Sandbox box;
    box.write("data.txt", TWO_PEAKS_DATA);
    TerminalRun term(box);
    ASSERT_NO_FATAL_FAILURE(reach_the_key_prompt(term, "data.txt\n"));
    term.watch(milliseconds(100));
    term.type("\x1b");
    // The rest once the first byte has been read, well within the time the program gives it.
    ASSERT_TRUE(term.typed_keys_taken(milliseconds(2000))) << "the first byte was not read";
    term.type("[A");
    ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << "the key did not end the wait";
    EXPECT_EQ(WEXITSTATUS(term.status()), 0);
    EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before()));
    EXPECT_EQ(term.unread_input(), "\n");
}

// A terminating signal during the wait (sent by kill: typed at the terminal, Ctrl-C and
// Ctrl-\ are keys) still leaves the terminal's settings as they were.
TEST(KeyWaitFromTerminalTest, TerminationDuringTheWaitRestoresTheTerminal) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGALRM}) {
        Sandbox box;
        box.write("data.txt", TWO_PEAKS_DATA);
        TerminalRun term(box);
        ASSERT_NO_FATAL_FAILURE(reach_the_key_prompt(term, "data.txt\n"));
        term.watch(milliseconds(100));
        ASSERT_TRUE(term.running());
        kill(term.pid(), signal_number);
        if (!term.wait_exit(milliseconds(5000))) {
            ADD_FAILURE() << "signal " << signal_number << " did not end the run";
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(term.status()) && WTERMSIG(term.status()) == signal_number)
            << signal_number;
        EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before())) << signal_number;
    }
}

// --- A terminal of the program's own ---

// Waits until `first` shows and then `second` after it.
bool wait_for_in_turn(TerminalRun& term, const std::string& first, const std::string& second) {
    if (!term.wait_for(first, milliseconds(5000))) {
        return false;
    }
    return term.wait_for(second, milliseconds(5000), term.shown().find(first) + first.size());
}

// A name that does not open is asked for again, where a window would otherwise close on the
// user; what followed it on its line is not taken as the next name.
struct AgainCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string first_line;  // typed at the first prompt, if not empty
    std::string failed;      // the name that did not open
    std::string not_taken;   // text of the first line that must not become a name
};

void PrintTo(const AgainCase& c, std::ostream* os) {
    *os << c.label;
}

const AgainCase AGAIN_CASES[] = {
    {"missing_file", {}, "nosuch.txt\n", "nosuch.txt", ""},
    {"quoted_name_then_more", {}, "\"no such.txt\" other.txt\n", "no such.txt", "other.txt"},
    {"unquoted_name_with_a_blank", {}, "no such.txt\n", "no", "such.txt"},
    {"folder", {}, ".\n", ".", ""},
    {"argument_missing", {"nosuch.txt"}, "", "nosuch.txt", ""},
};

class OwnTerminalTest : public testing::TestWithParam<AgainCase> {};

TEST_P(OwnTerminalTest, AsksAgainAfterANameThatDoesNotOpen) {
    const AgainCase& c = GetParam();
    Sandbox box;
    box.write("data.txt", TWO_PEAKS_DATA);
    TerminalRun term(box, "", MORVEL_BINARY, c.arguments);
    ASSERT_TRUE(term.started()) << term.start_problem();
    ASSERT_TRUE(term.wait_for(instructions_shown(), milliseconds(5000))) << term.shown();
    term.type(c.first_line);
    ASSERT_TRUE(wait_for_in_turn(term, crlf(console_text("failed_to_open", {c.failed})),
                                 crlf(console_text("ask_again"))))
        << term.shown();
    ASSERT_TRUE(term.running()) << "the run ended after a name that did not open";
    term.type("data.txt\n");
    ASSERT_TRUE(term.wait_for(key_prompt_shown(), milliseconds(5000))) << term.shown();
    term.type("q");
    ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(term.status()));
    EXPECT_EQ(WEXITSTATUS(term.status()), 0);
    EXPECT_NE(term.shown().find("morvel: cannot open " + c.failed + ": "), std::string::npos)
        << term.shown();
    EXPECT_NE(
        term.shown().find(crlf(console_text("opened", {"data.txt"}) +
                               console_text("report", {"4", "-1", "1", "1", "1", "2", "0", "0"}))),
        std::string::npos)
        << term.shown();
    if (!c.not_taken.empty()) {
        EXPECT_EQ(term.shown().find("Failed to open file: " + c.not_taken), std::string::npos)
            << term.shown();
    }
    EXPECT_EQ(term.unread_input(), "\n");
}

INSTANTIATE_TEST_SUITE_P(Names, OwnTerminalTest, testing::ValuesIn(AGAIN_CASES),
                         [](const testing::TestParamInfo<AgainCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

// The end of the input at the new prompt (Ctrl-D) gives up: no name, status 1, after the key.
TEST(OwnTerminalEndTest, EndOfInputAtTheNewPromptEndsTheRun) {
    Sandbox box;
    TerminalRun term(box);
    ASSERT_TRUE(term.started()) << term.start_problem();
    ASSERT_TRUE(term.wait_for(instructions_shown(), milliseconds(5000))) << term.shown();
    term.type("nosuch.txt\n");
    ASSERT_TRUE(wait_for_in_turn(term, crlf(console_text("failed_to_open", {"nosuch.txt"})),
                                 crlf(console_text("ask_again"))))
        << term.shown();
    term.type("\x04");
    ASSERT_TRUE(
        wait_for_in_turn(term, "morvel: no input file name was given\r\n", key_prompt_shown()))
        << term.shown();
    term.type("q");
    ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << "the key did not end the wait";
    EXPECT_EQ(WEXITSTATUS(term.status()), 1);
    EXPECT_FALSE(box.read("morvel.out").has_value());
}

// The tools started without arguments in a terminal of their own show their usage and keep
// it there until a key is pressed.
TEST(OwnTerminalToolTest, UsageWaitsForAKey) {
    for (const char* program : {PEAK_LAW_BINARY, TO_PAIRS_BINARY, MAKE_SIGNAL_BINARY}) {
        Sandbox box;
        TerminalRun term(box, "", program);
        ASSERT_TRUE(term.started()) << term.start_problem();
        ASSERT_TRUE(
            term.wait_for(crlf("\nPress any key to close this window.\n"), milliseconds(5000)))
            << program << ": " << term.shown();
        EXPECT_TRUE(term.shown().starts_with("Usage: ")) << term.shown();
        term.watch(milliseconds(100));
        ASSERT_TRUE(term.running()) << program << ": the wait ended before any key was pressed";
        term.type("q");
        ASSERT_TRUE(term.wait_exit(milliseconds(5000))) << program << ": the key did not end it";
        EXPECT_TRUE(WIFEXITED(term.status()));
        EXPECT_EQ(WEXITSTATUS(term.status()), 0) << program;
        EXPECT_TRUE(same_settings(term.settings_now(), term.settings_before())) << program;
        EXPECT_EQ(term.unread_input(), "\n") << program;
        EXPECT_TRUE(std::filesystem::is_empty(box.work())) << program;
    }
}

}  // namespace
}  // namespace morvel::e2e
