// The one command-line parser of the tools, with the same rules for all of them:
//   - an option is `--name VALUE` or `--name=VALUE`; one that takes no value refuses `=VALUE`;
//   - `--help` or `/?` before `--` asks for the usage, whatever else the line holds;
//   - `--` ends the options: what follows is an operand, even `--help` or `-x`;
//   - `-` alone is an operand (standard input or output, where the tool allows it); any other
//     argument that starts with `-` is an option, and one not in the table is refused;
//   - the arguments are UTF-8 on every platform (on Windows from the UTF-16 command line).
// A usage error is one line on standard error, "PROGRAM: MESSAGE", then a line that points to
// --help; the status is then 2.
#pragma once

#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "front/console.hpp"

namespace morvel::cli {

inline constexpr int STATUS_USAGE = 2;

// Thrown by an option's action, or by a tool's check of its operands, for a usage error.
struct UsageError {
    std::string message;
};

// A tool's main: runs `body`, which writes to standard output through the console it is given,
// and ends the run:
//   - memory that runs out anywhere in it gives the line "PROGRAM: not enough memory" and what
//     `not_done` says was not done (" to convert X; Y was not written"), and status 1; the
//     files beside its outputs are gone by then, dropped as the stack unwound;
//   - standard output is closed, and a failure of a write to it or of its close gives the line
//     "PROGRAM: could not write WHAT to standard output: ..." and status 1.
int run_tool(std::string_view program, std::string_view what,
             const std::function<int(Console&)>& body,
             const std::function<std::string()>& not_done = {});

// Writes PROGRAM's usage error (the message, then the line that points to --help) on standard
// error and returns the status for it; also for an error found after the command line was read.
int usage_error(std::string_view program, std::string_view message);

// True for the arguments that ask for the usage: `--help` and Windows' `/?`.
bool asks_for_help(std::string_view argument) noexcept;

class CommandLine {
  public:
    CommandLine(std::string_view program, std::string_view usage) noexcept
        : program_(program), usage_(usage) {}

    // An option that takes a value; `apply` may throw UsageError for a value it refuses.
    void option(std::string_view name, std::function<void(std::string_view)> apply);
    // An option that takes none.
    void flag(std::string_view name, std::function<void()> apply);
    // An option whose value is one of the words of `choices`, each with what it sets `target`
    // to; any other value is refused, naming the words.
    template <typename T>
    void choice(std::string_view name, std::vector<std::pair<std::string_view, T>> choices,
                T& target) {
        option(name, [name, choices = std::move(choices), &target](std::string_view word) {
            std::string words;
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (choices[i].first == word) {
                    target = choices[i].second;
                    return;
                }
                words += (i == 0                    ? ""
                          : i + 1 == choices.size() ? " or "
                                                    : ", ") +
                         std::string(choices[i].first);
            }
            throw UsageError{std::string(name) + " must be " + words + ", not '" +
                             std::string(word) + "'"};
        });
    }
    // An option whose value is a real number from LOW to HIGH (real_value), put in `target`.
    void real(std::string_view name, double& target, double low, double high);
    // An option whose value is a whole number from LOW to HIGH (whole_value), put in `target`.
    template <typename Integer>
    void whole(std::string_view name, Integer& target, Integer low, Integer high);

    // Reads the arguments and applies the options in their order; with no arguments in a
    // console of the tool's own (a double-click), shows the usage and waits for a key
    // (usage_in_own_window). Returns the status to end with at once (0 after the usage, which
    // goes to `console`; 2 after a usage error), or nothing: the run goes on with operands().
    std::optional<int> parse(int argc, char** argv, Console& console);
    // The same on arguments already in UTF-8, for tests.
    std::optional<int> parse(const std::vector<std::string>& arguments, Console& console);

    const std::vector<std::string>& operands() const noexcept { return operands_; }

    // Writes the usage error and returns the status for it.
    int usage_error(std::string_view message) const;

  private:
    struct Entry {
        std::string_view name;
        std::function<void(std::string_view)> apply;  // with a value
        std::function<void()> apply_flag;             // without
    };
    const Entry* find(std::string_view name) const noexcept;
    void apply(const std::vector<std::string>& arguments);

    std::string_view program_;
    std::string_view usage_;
    std::vector<Entry> entries_;
    std::vector<std::string> operands_;
};

// A real number from LOW to HIGH, the whole text read as by std::from_chars; otherwise a
// UsageError that names the option.
double real_value(std::string_view option, std::string_view text,
                  double low = -std::numeric_limits<double>::max(),
                  double high = std::numeric_limits<double>::max());

// A whole number from LOW to HIGH, the whole text; otherwise a UsageError naming the option.
template <typename Integer>
Integer whole_value(std::string_view option, std::string_view text, Integer low, Integer high) {
    static_assert(std::is_integral_v<Integer>);
    Integer value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        throw UsageError{std::string(option) + " is out of range: " + std::string(text)};
    }
    if (ec != std::errc{} || end != text.data() + text.size()) {
        throw UsageError{std::string(option) + " needs a whole number, not '" + std::string(text) +
                         "'"};
    }
    if (value < low || value > high) {
        throw UsageError{std::string(option) + " must be from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not " + std::string(text)};
    }
    return value;
}

template <typename Integer>
void CommandLine::whole(std::string_view name, Integer& target, Integer low, Integer high) {
    option(name, [name, &target, low, high](std::string_view text) {
        target = whole_value<Integer>(name, text, low, high);
    });
}

}  // namespace morvel::cli
