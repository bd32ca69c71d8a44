/*
 * Implements the parser that front/command_line.hpp describes. Options go into a table of entries,
 * each holding either a value action or a flag action. parse first scans the arguments for a help
 * request before `--`, then applies them in order and collects the operands. Usage errors travel
 * as UsageError from the option actions up to parse, which writes them and returns status 2.
 * run_tool turns running out of memory, or a failed write to standard output, into one line on
 * standard error and status 1.
 */
#include "front/command_line.hpp"

#include <cmath>
#include <cstdio>
#include <new>

#include "front/output_words.hpp"
#include "front/window_usage.hpp"
#include "os/os.hpp"

namespace morvel::cli {

bool asks_for_help(std::string_view argument) noexcept {
    return argument == "--help" || argument == "/?";
}

void CommandLine::option(std::string_view name, std::function<void(std::string_view)> apply) {
    entries_.push_back({name, std::move(apply), {}});
}

void CommandLine::flag(std::string_view name, std::function<void()> apply) {
    entries_.push_back({name, {}, std::move(apply)});
}

// The action keeps a reference to `target`, so that variable must still exist when parse runs; the
// value is checked and stored only if the option appears.
void CommandLine::real(std::string_view name, double& target, double low, double high) {
    option(name, [name, &target, low, high](std::string_view text) {
        target = real_value(name, text, low, high);
    });
}

// A linear search that returns the first match, so a name registered twice only ever runs its
// first action.
const CommandLine::Entry* CommandLine::find(std::string_view name) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<int> CommandLine::parse(int argc, char** argv, Console& console) {
    const std::vector<std::string> arguments = os::arguments(argc, argv);
    // Started by a double-click: the usage, kept until it has been read.
    if (arguments.empty() && usage_in_own_window(usage_)) {
        return 0;
    }
    return parse(arguments, console);
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& arguments, Console& console) {
    // The help scan comes before any option is applied, so `--help` wins even over an earlier
    // unknown option; stopping at `--` keeps a later `--help` an operand.
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (asks_for_help(argument)) {
            console.say(usage_);
            return 0;
        }
    }
    // Only UsageError is caught here; any other exception thrown by an option action leaves parse,
    // for run_tool to handle if it is std::bad_alloc.
    try {
        apply(arguments);
    } catch (const UsageError& error) {
        return usage_error(error.message);
    }
    return std::nullopt;
}

void CommandLine::apply(const std::vector<std::string>& arguments) {
    // Cleared so that a second parse does not keep the operands of an earlier one.
    operands_.clear();
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Arguments shorter than two bytes are operands, so "-" alone and an empty argument both
        // land here.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            operands_.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // find takes the first '=', so "--out=a=b" gives the name "--out" and the value "a=b";
        // with no '=', substr(0, npos) keeps the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const Entry* entry = find(name);
        // Plain `--help` before `--` has already returned from parse, so only a form such as
        // "--help=x" gets here.
        if (name == "--help") {
            throw UsageError{"--help takes no value"};
        }
        if (entry == nullptr) {
            throw UsageError{"unknown option '" + std::string(name) + "'"};
        }
        // flag() leaves `apply` empty and option() leaves `apply_flag` empty, so a set
        // `apply_flag` marks an option that takes no value.
        if (entry->apply_flag) {
            if (equals != std::string_view::npos) {
                throw UsageError{std::string(name) + " takes no value"};
            }
            entry->apply_flag();
        } else if (equals != std::string_view::npos) {
            entry->apply(argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            entry->apply(arguments[++i]);
        } else {
            throw UsageError{std::string(name) + " needs a value"};
        }
    }
}

namespace {

// Writes "PROGRAM: " and the line that `words` makes; should memory run out for them, "PROGRAM: "
// and `fallback` (a fixed text), which needs none.
void say_even_without_memory(std::string_view program, const std::function<std::string()>& words,
                             std::string_view fallback) noexcept {
    try {
        os::write_standard_error(std::string(program) + ": " + words() + "\n");
    } catch (const std::bad_alloc&) {
        os::write_standard_error(program);
        os::write_standard_error(": ");
        os::write_standard_error(fallback);
        os::write_standard_error("\n");
    }
}

}  // namespace

int run_tool(std::string_view program, std::string_view what,
             const std::function<int(Console&)>& body,
             const std::function<std::string()>& not_done) {
    Console console;
    int status = 0;
    try {
        // Only std::bad_alloc is turned into a status here; any other exception from `body` passes
        // on.
        status = body(console);
    } catch (const std::bad_alloc&) {
        say_even_without_memory(
            program, [&] { return "not enough memory" + (not_done ? not_done() : std::string()); },
            "not enough memory");
        status = 1;
    }
    // Runs whatever the body returned, so a failed write or close turns a status of 0 into 1.
    if (const os::ErrorCode error = console.close(); error != 0) {
        say_even_without_memory(
            program, [&] { return standard_output_failure(what, error); },
            "could not write to standard output");
        status = 1;
    }
    return status;
}

int usage_error(std::string_view program, std::string_view message) {
    std::string text(program);
    text += ": ";
    text += message;
    text += "\nTry '";
    text += program;
    text += " --help' for the options.\n";
    os::write_standard_error(text);
    return STATUS_USAGE;
}

int CommandLine::usage_error(std::string_view message) const {
    return cli::usage_error(program_, message);
}

double real_value(std::string_view option, std::string_view text, double low, double high) {
    double value = 0.0;
    // "inf" and "nan" parse but fail std::isfinite, and trailing text such as "2.5x" stops `end`
    // short of the end, so both are refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError{std::string(option) + " needs a number, not '" + std::string(text) + "'"};
    }
    if (value < low || value > high) {
        // With the default bounds %g prints about 1.79769e+308 twice, which still fits in the
        // buffer.
        char range[80];
        std::snprintf(range, sizeof range, " must be from %g to %g", low, high);
        throw UsageError{std::string(option) + range + ", not " + std::string(text)};
    }
    return value;
}

}  // namespace morvel::cli
