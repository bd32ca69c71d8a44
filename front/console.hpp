// The console: messages to standard output, checked to the close, and problems to standard
// error.
#pragma once

#include <string>
#include <string_view>

#include "os/os.hpp"

namespace morvel {

class Console {
  public:
    // Sets up the process for the run (see os::prepare_process) and takes over standard
    // output as it stands; a write to a closed standard output fails.
    Console() noexcept { os::prepare_process(); }

    // Writes a message to standard output at once (no buffering), so a prompt is visible
    // before the program waits. A failed write (closed output, broken pipe) is remembered;
    // the run goes on.
    void say(std::string_view text) noexcept {
        if (output_error_ == 0) {
            output_error_ = os::write_standard_output(text);
        }
    }

    // Writes `bytes` to standard output as they are, on every system (data, not text); a
    // failure is remembered as say() remembers it.
    void put(std::string_view bytes) noexcept {
        if (output_error_ == 0) {
            output_error_ = os::write_standard_output_bytes(bytes);
        }
    }

    // The first failed write to standard output, 0 if none failed.
    os::ErrorCode output_error() const noexcept { return output_error_; }

    // Closes standard output, at the end of the run: the first failed write, or the failure
    // of the close itself (a full disk or a network file that took the writes), or 0.
    os::ErrorCode close() noexcept {
        if (const os::ErrorCode error = os::close_standard_output(); output_error_ == 0) {
            output_error_ = error;
        }
        return output_error_;
    }

    // Shows `prompt`, then waits for one key press at the terminal itself (see os::KeyWait).
    void prompt_for_key(std::string_view prompt) noexcept {
        os::KeyWait key;
        say(prompt);
        key.wait();
    }

  private:
    os::ErrorCode output_error_ = 0;
};

// The line "morvel: <text>" with its line end, as standard error shows a problem.
std::string problem_line(std::string_view text);

// Writes problem_line(text) to standard error.
void report_problem(std::string_view text);

}  // namespace morvel
