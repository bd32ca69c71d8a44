// Stage 1 of the record loop: where the tokens of a window start, against a plain walk, and
// whether they are all plain numbers, against the grammar (read_number).
#include "reader/token_starts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/c_locale.hpp"
#include "common/compiler.hpp"
#include "number/number_route.hpp"

namespace {

// A token starts at a byte that is not whitespace, at the window's start or after whitespace.
std::vector<std::uint32_t> plain_starts(const std::string& text, std::size_t length) {
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < length; ++i) {
        if (!morvel::is_space(text[i]) && (i == 0 || morvel::is_space(text[i - 1]))) {
            starts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return starts;
}

template <morvel::Isa ISA>
std::vector<std::uint32_t> starts_of(const std::string& text, std::size_t length) {
    std::vector<std::uint32_t> out(morvel::token_start_room(length));
    out.resize(morvel::token_starts<ISA>(text.data(), text.data() + length, out.data()).count);
    return out;
}

TEST(TokenStarts, AreWhereTokensBeginInEveryWindowLength) {
    std::mt19937 random(3);
    // Whitespace runs and tokens of every length, the densest being one-character tokens.
    for (const char* const alphabet : {"1 ", "12 \n", "0.5 -1e3\t\r\n  ", "x\v\f"}) {
        const std::string chars(alphabet);
        std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
        std::string text(4096 + 64, ' ');
        for (char& c : text) {
            c = chars[pick(random)];
        }
        for (const std::size_t length : {0, 1, 63, 64, 65, 127, 1000, 4096}) {
            const std::vector<std::uint32_t> expected = plain_starts(text, length);
            EXPECT_EQ(starts_of<morvel::Isa::portable>(text, length), expected)
                << alphabet << ", " << length;
#if defined(MORVEL_AVX2)
            if (morvel::has_avx2()) {
                EXPECT_EQ(starts_of<morvel::Isa::avx2>(text, length), expected)
                    << alphabet << ", " << length;
            }
#endif
        }
    }
}

// Whether the token [first, last) is a plain number by the grammar: read_number takes all of
// it, and it holds no exponent (the alphabets here have no 'e').
bool grammar_says_plain(const char* first, const char* last) {
    const morvel::ScanResult read =
        morvel::read_number<morvel::Isa::portable, false>(first, last, true, nullptr);
    return read.status == morvel::ScanStatus::ok && read.ptr == last;
}

// The tokens of [0, length) of `text` that end (at whitespace) before `checked`: whether all are
// plain numbers by the grammar.
bool all_plain_by_grammar(const std::string& text, std::size_t length, std::size_t checked) {
    for (std::size_t i = 0; i < length; ++i) {
        if (morvel::is_space(text[i]) || (i > 0 && !morvel::is_space(text[i - 1]))) {
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !morvel::is_space(text[end])) {
            ++end;
        }
        if (end < checked && !grammar_says_plain(text.data() + i, text.data() + end)) {
            return false;
        }
    }
    return true;
}

template <morvel::Isa ISA>
morvel::TokenIndex index_of(const std::string& text, std::size_t length) {
    std::vector<std::uint32_t> out(morvel::token_start_room(length));
    return morvel::token_starts<ISA>(text.data(), text.data() + length, out.data());
}

// Calls check(isa name, index) with the index of both instruction sets.
template <typename Check>
void for_each_isa(const std::string& text, std::size_t length, Check check) {
    check("portable", index_of<morvel::Isa::portable>(text, length));
#if defined(MORVEL_AVX2)
    if (morvel::has_avx2()) {
        check("avx2", index_of<morvel::Isa::avx2>(text, length));
    }
#endif
}

// Each token alone in a window, at every place across the first 64-character step and into
// the next, so that the checks that run over several characters also cross a step's end.
TEST(TokenStarts, TellWhetherEveryTokenIsAPlainNumber) {
    struct Case {
        const char* token;
        bool plain;
    };
    const Case cases[] = {
        {"12", true},
        {"-0.035360", true},
        {"+.5", true},
        {"5.", true},
        {"-.5", true},
        {"0", true},
        {"123456789012345678901234567890", true},
        {"1.2.3", false},
        {"1..2", false},
        {".", false},
        {"-", false},
        {"+-5", false},
        {"-.", false},
        {"5-5", false},
        {"1.5-2", false},
        {"1e5", false},
        {"1,5", false},
        {"x", false},
        {"0x1p3", false},
        {"nan", false},
        {"\xE2\x88\x92"
         "5",
         false},
        {"5.-3", false},
        {".5.", false},
    };
    for (const Case& c : cases) {
        const std::string token(c.token);
        for (std::size_t at = 0; at < 70; ++at) {
            const std::string text = std::string(at, ' ') + token + std::string(200, ' ');
            const std::size_t length = at + token.size() + 1;
            for_each_isa(text, length, [&](const char* isa, const morvel::TokenIndex& index) {
                EXPECT_EQ(index.plain, c.plain) << isa << ": \"" << token << "\" at " << at;
            });
        }
    }
}

// Random windows of plain numbers, some of them spoilt, against the grammar: exactly when
// whitespace follows the window, and, when the window ends anywhere in the text, for the
// tokens whose whitespace after them stage 1 looked at.
TEST(TokenStarts, FindPlainWindowsAsTheGrammarDoes) {
    std::mt19937 random(11);
    const std::string junk = ".+-x";
    const std::string spaces = " \t\r\n";
    const auto pick = [&](const std::string& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto number = [&] {
        std::string n;
        if (chance(40)) {
            n += chance(50) ? '-' : '+';
        }
        const int integer = std::uniform_int_distribution<int>(0, 4)(random);
        const int fraction = std::uniform_int_distribution<int>(integer == 0 ? 1 : 0, 7)(random);
        for (int i = 0; i < integer; ++i) {
            n += pick("0123456789");
        }
        if (fraction > 0 || chance(10)) {
            n += '.';
        }
        for (int i = 0; i < fraction; ++i) {
            n += pick("0123456789");
        }
        if (chance(12)) {
            n[std::uniform_int_distribution<std::size_t>(0, n.size() - 1)(random)] = pick(junk);
        }
        return n;
    };
    int plain_windows = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int tokens = std::uniform_int_distribution<int>(1, 12)(random);
        for (int t = 0; t < tokens; ++t) {
            const int blanks = std::uniform_int_distribution<int>(t == 0 ? 0 : 1, 3)(random);
            for (int b = 0; b < blanks; ++b) {
                text += pick(spaces);
            }
            text += number();
        }
        // Whitespace after the window: unless the window ends a step (then the whitespace after
        // its last token is not looked at), the verdict is the grammar's.
        const std::size_t length = text.size();
        const std::string padded = text + std::string(128, ' ');
        const bool expected = all_plain_by_grammar(padded, length, length + 1);
        plain_windows += expected ? 1 : 0;
        for_each_isa(padded, length, [&](const char* isa, const morvel::TokenIndex& index) {
            const auto checked = static_cast<std::size_t>(index.checked_end - padded.data());
            if (checked > length) {
                EXPECT_EQ(index.plain, expected) << isa << ": \"" << text << "\"";
            } else if (index.plain) {
                EXPECT_TRUE(all_plain_by_grammar(padded, length, checked))
                    << isa << ": \"" << text << "\"";
            }
        });
        // The window ends anywhere, and the text goes on after it.
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(1, length)(random);
        const std::string more = text + number() + std::string(128, ' ');
        for_each_isa(more, cut, [&](const char* isa, const morvel::TokenIndex& index) {
            const auto checked = static_cast<std::size_t>(index.checked_end - more.data());
            EXPECT_GE(checked, cut) << isa;
            EXPECT_LT(checked, cut + 64) << isa;
            if (index.plain) {
                EXPECT_TRUE(all_plain_by_grammar(more, cut, checked))
                    << isa << ": \"" << more.substr(0, cut) << "\" of \"" << more << "\"";
            }
        });
    }
    // Both kinds of window were met often.
    EXPECT_GT(plain_windows, 1000);
    EXPECT_LT(plain_windows, 3000);
}

// Every string of up to five characters over a small alphabet, after a number that ends just
// before, at or after the first step's end, and every cut of the window inside it: a plain
// verdict holds for every token whose whitespace after it stage 1 looked at, and when the
// whitespace after the window was looked at, the verdict is the grammar's.
TEST(TokenStarts, TellPlainNumbersOfEveryShortString) {
    const std::string alphabet = "1.-+ \vx";
    for (std::size_t length = 1; length <= 5; ++length) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i) {
            total *= alphabet.size();
        }
        for (std::size_t code = 0; code < total; ++code) {
            std::string word;
            for (std::size_t i = 0, c = code; i < length; ++i, c /= alphabet.size()) {
                word += alphabet[c % alphabet.size()];
            }
            for (const std::size_t at : {0, 58, 60, 62, 63, 64}) {
                const std::string text = std::string(at, '7') + " " + word + std::string(140, ' ');
                const std::size_t whole = at + 1 + word.size();
                for (std::size_t cut = at + 1; cut <= whole; ++cut) {
                    for_each_isa(text, cut, [&](const char* isa, const morvel::TokenIndex& index) {
                        const auto checked =
                            static_cast<std::size_t>(index.checked_end - text.data());
                        if (cut == whole && checked > whole) {
                            ASSERT_EQ(index.plain, all_plain_by_grammar(text, whole, whole + 1))
                                << isa << ": \"" << word << "\" at " << at;
                        } else if (index.plain) {
                            ASSERT_TRUE(all_plain_by_grammar(text, cut, checked))
                                << isa << ": \"" << word << "\" at " << at << ", cut at " << cut;
                        }
                    });
                }
            }
        }
    }
}

}  // namespace
