// The name as typed, taken one character at a time as both platforms' read_name() feed it:
// where it ends, what it holds, and what is left unread.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "os/typed_name.hpp"

namespace morvel::os {
namespace {

struct Typed {
    std::optional<TypedName> name;
    std::string unread;  // the input after the name
};

// Feeds `input` as read_name() does, and keeps what it would leave unread.
Typed type(const std::string& input) {
    detail::NameReader reader;
    std::size_t i = 0;
    for (; i < input.size(); ++i) {
        const detail::NameReader::Step step = reader.take(input[i]);
        if (step == detail::NameReader::Step::done) {
            ++i;
            break;
        }
        if (step == detail::NameReader::Step::done_without) {
            break;
        }
    }
    return {reader.finish(), input.substr(i)};
}

struct NameCase {
    const char* label;
    std::string input;
    std::optional<std::string> text;  // nothing: no name at all
    bool quoted;
    std::optional<std::string> rest;  // the rest of the line, when the name had to read it
    std::string unread;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class NameReaderTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameReaderTest, TakesTheNameAndLeavesTheRest) {
    const NameCase& c = GetParam();
    const Typed typed = type(c.input);
    ASSERT_EQ(typed.name.has_value(), c.text.has_value());
    if (typed.name) {
        EXPECT_EQ(typed.name->text, *c.text);
        EXPECT_EQ(typed.name->quoted, c.quoted);
        EXPECT_EQ(typed.name->rest, c.rest);
    }
    EXPECT_EQ(typed.unread, c.unread);
}

const NameCase CASES[] = {
    {"word", "data.txt\n", "data.txt", false, {}, "\n"},
    {"word_then_more", "  my data.txt\r\n", "my", false, {}, " data.txt\r\n"},
    {"after_empty_lines", "\n\r\n\t data.txt", "data.txt", false, {}, ""},
    {"nothing", " \n\t\n", {}, false, {}, ""},
    {"double_quotes", "\"my data.txt\" more\n", "my data.txt", true, {}, " more\n"},
    {"single_quotes", "'my data.txt'\n", "my data.txt", true, {}, "\n"},
    {"the_other_quote_inside", "\"Jane's run.txt\"\n", "Jane's run.txt", true, {}, "\n"},
    {"empty_quotes", "\"\"\n", "", true, {}, "\n"},
    {"quote_closing_on_the_last_character", "'a b'", "a b", true, {}, ""},
    // A quote that does not close on its line opens a word; the line was read to know.
    {"quote_not_closed", "\"my data.txt\r\nnext\n", "\"my", false, " data.txt\r", "\nnext\n"},
    {"quote_not_closed_at_the_end", "\"data.txt", "\"data.txt", false, "", ""},
    {"lone_quote", "\"\n", "\"", false, "", "\n"},
    // A quote later in a word is part of it.
    {"quote_inside_a_word", "my\"da ta\".txt\n", "my\"da", false, {}, " ta\".txt\n"},
    // A NUL ends the name as it would a C string; the rest of the name is still taken.
    {"nul_in_a_word", std::string("ab\0cd ef", 8), "ab", false, {}, " ef"},
    {"nul_between_quotes", std::string("\"a\0b c\" d", 9), "a", true, {}, " d"},
    {"letters_outside_ascii",
     "\"Pr\xC3\xBC"
     "fstand \xCE\x94.txt\"\n",
     "Pr\xC3\xBC"
     "fstand \xCE\x94.txt",
     true,
     {},
     "\n"},
};

INSTANTIATE_TEST_SUITE_P(Names, NameReaderTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<NameCase>& case_info) {
                             return std::string(case_info.param.label);
                         });

TEST(LineRestTest, ReadsToTheLineFeedAndNoFurtherThanItsLimit) {
    detail::LineRest rest;
    const std::string line = " more words\r\nnext";
    std::size_t taken = 0;
    while (taken < line.size() && rest.take(line[taken++])) {
    }
    EXPECT_EQ(std::move(rest).text(), " more words\r");
    EXPECT_EQ(line.substr(taken), "next");

    detail::LineRest long_rest;
    std::size_t count = 0;
    while (long_rest.take('x')) {
        ++count;
    }
    EXPECT_EQ(count + 1, detail::LineRest::MAX_REST);
    EXPECT_EQ(std::move(long_rest).text().size(), detail::LineRest::MAX_REST);
}

}  // namespace
}  // namespace morvel::os
