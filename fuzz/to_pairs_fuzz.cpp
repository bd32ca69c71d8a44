// Fuzz target for the converter of exports into pairs. The first byte of the input chooses the
// options (separator, decimal mark, thousands mark, --skip-text, --rate, --scale, --header);
// the rest is the export's bytes. Only a refusal may escape. Where the conversion succeeds,
// each line of the data that reads (its two cells numbers of the grammar, the decimal mark put
// right and the thousands marks taken out) gives one pair, in order: each value written is
// the shortest text of strtod's value of its cell (times the scale), the time i / rate with
// --rate; lines that do not read were skipped. Converting the pairs again gives them back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converter.hpp"
#include "converter/fields.hpp"
#include "fuzz_check.hpp"

namespace {

using morvel::fuzz::fail;
namespace converter = morvel::converter;

// A value in C's "%.17g", which tells every double from every other.
std::string c_text(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The cell as the grammar reads it, in C's form ("-12.5e3"), or "" if it is no number of it.
std::string c_form(std::string_view cell, char mark, char thousands) {
    cell = converter::trimmed(cell);
    std::string out;
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) {
        out += cell[i++];
    }
    int group = 0;
    bool grouped = false;
    bool digits = false;
    for (; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c >= '0' && c <= '9') {
            out += c;
            ++group;
            digits = true;
        } else if (thousands != '\0' && c == thousands) {
            if (group == 0 || group > 3 || (grouped && group != 3)) {
                return "";
            }
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    if (grouped && group != 3) {
        return "";
    }
    if (i < cell.size() && cell[i] == mark) {
        out += '.';
        for (++i; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i) {
            out += cell[i];
            digits = true;
        }
    }
    if (!digits) {
        return "";
    }
    if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
        out += cell[i++];
        if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) {
            out += cell[i++];
        }
        if (i == cell.size() || cell[i] < '0' || cell[i] > '9') {
            return "";
        }
        for (; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i) {
            out += cell[i];
        }
    }
    return i == cell.size() ? out : "";
}

// The value of a cell by strtod, or false if it is no finite number of the grammar.
bool reference_value(std::string_view cell, char mark, char thousands, double& value) {
    const std::string text = c_form(cell, mark, thousands);
    if (text.empty()) {
        return false;
    }
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

struct Converted {
    std::string pairs;
    converter::Judgement judgement;
    bool refused = false;
    bool skipped = false;  // lines or blocks were skipped
};

Converted run(std::string_view bytes, const converter::Settings& settings) {
    Converted converted;
    try {
        converted.judgement = converter::judge(bytes, settings);
        converted.skipped =
            converter::convert(converted.judgement.decoded.text(), converted.judgement.layout,
                               converted.judgement.plan, settings,
                               [&](std::string_view chunk) { converted.pairs += chunk; })
                .skipped.any();
    } catch (const converter::Failure& failure) {
        if (failure.message.empty()) {
            fail("a refusal without a message");
        }
        converted.refused = true;
    }
    return converted;
}

converter::Settings settings_of(unsigned char options) {
    converter::Settings settings;
    static constexpr converter::Separator SEPARATORS[] = {
        converter::Separator::comma, converter::Separator::semicolon, converter::Separator::tab,
        converter::Separator::pipe,  converter::Separator::blanks,    converter::Separator::none};
    if ((options & 7) < 6) {
        settings.separator = SEPARATORS[options & 7];
    }
    if ((options & 8) != 0) {
        settings.decimal = (options & 16) != 0 ? ',' : '.';
    }
    if ((options & 32) != 0) {
        settings.skip_text = true;
    }
    if ((options & 64) != 0) {
        settings.rate = 1000.0;
    }
    if ((options & 128) != 0) {
        settings.scale = 0.10197162129779283;
    }
    return settings;
}

// Each data line that reads, as the pair it must give.
std::string expected_pairs(const Converted& converted, const converter::Settings& settings) {
    const converter::Layout& layout = converted.judgement.layout;
    const converter::ColumnChoice& plan = converted.judgement.plan;
    const std::string_view text = converted.judgement.decoded.text();
    converter::Lines lines(text, layout.data_offset, layout.first_data_line);
    std::vector<converter::Field> fields;
    std::string expected;
    long row = 0;
    for (std::string_view line; lines.next(line);) {
        std::size_t bad = 0;
        if (!converter::split_line(line, layout.separator, fields, bad) ||
            static_cast<int>(fields.size()) != layout.columns) {
            continue;
        }
        if (std::all_of(fields.begin(), fields.end(),
                        [](const converter::Field& field) { return field.text.empty(); })) {
            continue;  // an empty line, or only separators
        }
        const auto cell = [&](int column) {
            return fields[static_cast<std::size_t>(column - 1)].text;
        };
        double time = 0.0;
        double value = 0.0;
        if ((plan.time_column != 0 &&
             !reference_value(cell(plan.time_column), layout.decimal, layout.thousands, time)) ||
            !reference_value(cell(plan.channel_column), layout.decimal, layout.thousands, value)) {
            continue;
        }
        if (plan.time_column == 0) {
            time = static_cast<double>(row) / *settings.rate;
        }
        if (settings.scale) {
            value *= *settings.scale;
        }
        ++row;
        expected += c_text(time) + " " + c_text(value) + "\n";
    }
    return expected;
}

// The pairs read back as numbers, written as "%.17g" pairs, to compare with the expected.
std::string as_c_pairs(const std::string& written) {
    std::string out;
    const char* p = written.c_str();
    for (int k = 0; *p != '\0'; ++k) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p) {
            fail("unreadable pairs text at \"%.20s\"", p);
        }
        out += c_text(value) + (*end == '\n' ? "\n" : " ");
        p = *end == '\0' ? end : end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const converter::Settings settings = settings_of(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Converted converted = run(bytes, settings);
    if (converted.refused) {
        return 0;
    }
    // Times in a form other than numbers, and the times of the rate where lines were skipped
    // (a row skipped keeps its place, a text line does not), are beyond the reference.
    const converter::ColumnChoice& plan = converted.judgement.plan;
    if (plan.time_form == converter::TimeForm::none && !(settings.rate && converted.skipped)) {
        const std::string expected = expected_pairs(converted, settings);
        const std::string written = as_c_pairs(converted.pairs);
        if (written != expected) {
            fail("the pairs written differ from the cells:\nwritten:\n%s\nexpected:\n%s",
                 written.c_str(), expected.c_str());
        }
    }
    if (converted.pairs.empty()) {
        return 0;
    }
    const Converted again = run(converted.pairs, converter::Settings{});
    if (again.refused || again.pairs != converted.pairs) {
        fail("converting the pairs again does not give them back:\n%s\nthen:\n%s",
             converted.pairs.c_str(), again.pairs.c_str());
    }
    return 0;
}
