// The one command-line parser of the tools: the same rules for every tool.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "front/command_line.hpp"

namespace {

using morvel::cli::CommandLine;

// A tool with one option that takes a value and one flag, recording what it was given.
struct Tool {
    std::vector<std::string> values;
    int flags = 0;
    CommandLine line{"tool", "Usage: tool\n"};
    morvel::Console console;  // where the usage would go
    Tool() {
        line.option("--value", [this](std::string_view v) { values.emplace_back(v); });
        line.flag("--flag", [this] { ++flags; });
    }
};

TEST(CommandLine, ReadsOptionsAndOperandsByTheSameRules) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> values;
        int flags;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{"--value", "a", "in"}, {"a"}, 0, {"in"}},
        {{"--value=a", "in"}, {"a"}, 0, {"in"}},
        {{"--value=", "in"}, {""}, 0, {"in"}},
        {{"--value=a=b"}, {"a=b"}, 0, {}},
        // A value may start with a minus sign: it is taken as the value.
        {{"--value", "-1", "--value", "--flag"}, {"-1", "--flag"}, 0, {}},
        {{"--flag", "x", "--flag"}, {}, 2, {"x"}},
        // "-" alone is an operand; after "--" everything is.
        {{"-", "--", "--help", "-x", "--value"}, {}, 0, {"-", "--help", "-x", "--value"}},
        {{"Prüfung 3.txt", "Δ"}, {}, 0, {"Prüfung 3.txt", "Δ"}},
    };
    for (const Case& c : cases) {
        Tool tool;
        EXPECT_EQ(tool.line.parse(c.arguments, tool.console), std::nullopt);
        EXPECT_EQ(tool.values, c.values);
        EXPECT_EQ(tool.flags, c.flags);
        EXPECT_EQ(tool.line.operands(), c.operands);
    }
}

TEST(CommandLine, RefusesWhatTheTableDoesNotHold) {
    // Each is a usage error, status 2 (the line on standard error is the tools' tests' to see).
    const std::vector<std::vector<std::string>> cases = {
        {"--colour"}, {"-x"}, {"--flag=yes"}, {"--value"}, {"in", "--value"}, {"--help=me"},
    };
    for (const auto& arguments : cases) {
        Tool tool;
        EXPECT_EQ(tool.line.parse(arguments, tool.console), std::optional<int>(2))
            << arguments.front();
    }
}

TEST(CommandLine, AsksForHelpWithDoubleDashHelpOrSlashQuestionMark) {
    EXPECT_TRUE(morvel::cli::asks_for_help("--help"));
    EXPECT_TRUE(morvel::cli::asks_for_help("/?"));
    for (const char* other : {"-h", "/h", "--help=", "--Help", "?", "/??"}) {
        EXPECT_FALSE(morvel::cli::asks_for_help(other)) << other;
    }
}

TEST(CommandLine, NumbersAreWholeTextsWithinTheirRange) {
    using morvel::cli::UsageError;
    EXPECT_EQ(morvel::cli::real_value("--rate", "1e3", 1.0, 1e6), 1000.0);
    EXPECT_EQ(morvel::cli::whole_value<int>("--n", "40", 0, 40), 40);
    EXPECT_THROW(morvel::cli::real_value("--rate", "1e3x"), UsageError);
    EXPECT_THROW(morvel::cli::real_value("--rate", "inf"), UsageError);
    EXPECT_THROW(morvel::cli::real_value("--rate", "0.5", 1.0, 2.0), UsageError);
    EXPECT_THROW(morvel::cli::whole_value<int>("--n", "41", 0, 40), UsageError);
    EXPECT_THROW(morvel::cli::whole_value<int>("--n", "1.0", 0, 40), UsageError);
    EXPECT_THROW(morvel::cli::whole_value<int>("--n", "99999999999", 0, 40), UsageError);
}

}  // namespace
