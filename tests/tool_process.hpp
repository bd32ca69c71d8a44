// Runs a command-line tool as a process of its own, for the tests of the tools: in a fresh
// temporary folder per test, with standard input from /dev/null and standard output and
// error captured.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace morvel::test {

struct Outcome {
    int status = -1;  // exit status, or -1 if the process did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ToolTest : public ::testing::Test {
  protected:
    explicit ToolTest(std::string program) : program_(std::move(program)) {}

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel_tool_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the program with `args` in dir_, where its output lands in "stdout" and "stderr".
    Outcome run(const std::vector<std::string>& args) const {
        return run_program(program_, args, "/dev/null", dir_);
    }

    // Runs `program` with `args` in folder `where`, with standard input from the file `input`;
    // its output lands in dir_'s "stdout" and "stderr".
    Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& input,
                        const std::filesystem::path& where) const {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::filesystem::path out = dir_ / "stdout";
        const std::filesystem::path err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        Outcome result;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int wait_status = 0;
            if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
                result.status = WEXITSTATUS(wait_status);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    // Starts `program` with `args` in folder `where` (standard input from /dev/null, output to
    // dir_'s "stdout" and "stderr"), after `in_child` has run in the child: a limit set with
    // setrlimit, say. finish() waits for it.
    template <typename InChild>
    pid_t start(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& where, InChild in_child) const {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        const std::string out = (dir_ / "stdout").string();
        const std::string err = (dir_ / "stderr").string();
        const pid_t pid = ::fork();
        if (pid != 0) {
            return pid;
        }
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int in_fd = ::open("/dev/null", O_RDONLY);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 ||
            ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 || ::chdir(where.c_str()) != 0) {
            ::_exit(127);
        }
        in_child();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    Outcome finish(pid_t pid) const {
        Outcome result;
        int wait_status = 0;
        if (pid > 0 && waitpid(pid, &wait_status, 0) == pid) {
            if (WIFEXITED(wait_status)) {
                result.status = WEXITSTATUS(wait_status);
            } else if (WIFSIGNALED(wait_status)) {
                result.signal = WTERMSIG(wait_status);
            }
        }
        result.out = read_file(dir_ / "stdout");
        result.err = read_file(dir_ / "stderr");
        return result;
    }

    std::filesystem::path dir_;

  private:
    std::string program_;
};

}  // namespace morvel::test
