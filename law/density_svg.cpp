#include "law/density_svg.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/shown_text.hpp"
#include "common/utf8.hpp"
#include "number/number_text.hpp"

namespace morvel::law {

namespace {

constexpr double WIDTH = 900;
constexpr double HEIGHT = 1040;
constexpr double LEFT = 90;  // the plot area of both panels, in pixels
constexpr double RIGHT = 870;
constexpr double X_LIMIT = 6.5;  // sigma
constexpr double LOG_FLOOR = 1e-6;

constexpr const char* DATA_COLOUR = "#4477aa";
constexpr const char* RANGE_COLOUR = "#1a2b44";

struct Law {
    const std::array<double, BINS>* values;
    std::string colour;
    std::string dashes;  // empty for a solid line
    double width;
    std::string name;
};

// A coordinate or label with `digits` (0 to 3) after the point.
std::string fixed(double value, int digits = 2) {
    static constexpr const char* FORMATS[] = {"%.0f", "%.1f", "%.2f", "%.3f"};
    return printed(FORMATS[digits], value);
}

// The advance of a character in em, from DejaVu Sans (the sans-serif of most Linux systems),
// rounded up so that Arial, Helvetica and Liberation Sans take no more: a text measured so
// fits in any of them. A character outside ASCII counts as the widest.
double advance(unsigned char c) {
    if (c >= 0x80) {
        return 1.0;
    }
    if (c == ' ') {
        return 0.32;
    }
    if (c >= '0' && c <= '9') {
        return 0.64;
    }
    if (c == 'm' || c == 'w' || c == 'M' || c == 'W') {
        return 1.0;
    }
    if (c >= 'A' && c <= 'Z') {
        return 0.78;
    }
    if (c == 'i' || c == 'j' || c == 'l' || c == '.' || c == ',' || c == ':' || c == ';' ||
        c == '\'' || c == '|' || c == '!') {
        return 0.34;
    }
    return 0.66;
}

// The code points of UTF-8 text, each as its bytes (a byte that starts none counts alone).
std::vector<std::string> code_points(const std::string& text) {
    std::vector<std::string> points;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (end < text.size() && utf8_continuation(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        points.push_back(text.substr(i, end - i));
        i = end;
    }
    return points;
}

// The width in pixels of `text` at `size` pixels.
double text_width(const std::string& text, double size) {
    double em = 0.0;
    for (const std::string& point : code_points(text)) {
        em += advance(static_cast<unsigned char>(point[0]));
    }
    return em * size;
}

// `text`, or as much of its start and end as fits in `width` with an ellipsis between.
std::string fit_middle(const std::string& text, double size, double width) {
    if (text_width(text, size) <= width) {
        return text;
    }
    const std::vector<std::string> points = code_points(text);
    const std::string ellipsis = "\xE2\x80\xA6";
    std::size_t head = 0;
    std::size_t tail = 0;
    double used = 1.0 * size;  // the ellipsis
    // Take characters from the start and the end by turns while they fit.
    while (head + tail < points.size()) {
        const bool from_head = head <= tail;
        const std::string& next = points[from_head ? head : points.size() - 1 - tail];
        const double w = advance(static_cast<unsigned char>(next[0])) * size;
        if (used + w > width) {
            break;
        }
        used += w;
        (from_head ? head : tail) += 1;
    }
    std::string fitted;
    for (std::size_t i = 0; i < head; ++i) {
        fitted += points[i];
    }
    fitted += ellipsis;
    for (std::size_t i = points.size() - tail; i < points.size(); ++i) {
        fitted += points[i];
    }
    return fitted;
}

// `text` in lines that fit in `width`, broken after "; " where it is too long.
std::vector<std::string> wrap(const std::string& text, double size, double width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find("; ", from);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string piece = text.substr(from, end - from);
        if (!line.empty() && text_width(line + piece, size) > width) {
            lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
            line.clear();
        }
        line += piece;
        from = end;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    for (std::string& each : lines) {
        each = fit_middle(each, size, width);
    }
    return lines;
}

double x_pixel(double sigma) {
    return LEFT + sigma / X_LIMIT * (RIGHT - LEFT);
}

// One panel: its place on the page and its density scale.
struct Panel {
    double top;
    double bottom;
    bool logarithmic;
    double y_max;  // linear: the top of the axis; logarithmic: its top decade

    // The pixel of a density; the bottom for densities below the axis.
    double y_pixel(double density) const {
        if (logarithmic) {
            if (!(density > LOG_FLOOR)) {
                return bottom;
            }
            const double span = std::log10(y_max) - std::log10(LOG_FLOOR);
            return bottom - (std::log10(density) - std::log10(LOG_FLOOR)) / span * (bottom - top);
        }
        return bottom - std::max(density, 0.0) / y_max * (bottom - top);
    }
    // Whether a density is drawn at all on this panel.
    bool shows(double density) const {
        return std::isfinite(density) && (logarithmic ? density >= LOG_FLOOR : density >= 0.0);
    }
};

// A step of `step_size` that gives at most 8 steps up to `top`, and the axis top, a whole
// number of them.
struct LinearAxis {
    double step;
    double top;
};

LinearAxis linear_axis(double largest) {
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return {0.25, 1.0};
    }
    const double decade = std::pow(10.0, std::floor(std::log10(largest)));
    double step = decade;
    for (const double factor : {0.1, 0.2, 0.25, 0.5, 1.0, 2.0}) {
        if (largest / (factor * decade) <= 8.0) {
            step = factor * decade;
            break;
        }
    }
    return {step, std::ceil(largest * 1.02 / step) * step};
}

class Drawing {
  public:
    void add(const std::string& element) {
        text_ += "  ";
        text_ += element;
        text_ += '\n';
    }
    void line(double x1, double y1, double x2, double y2, const std::string& style) {
        add("<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) +
            "\" y2=\"" + fixed(y2) + "\" " + style + "/>");
    }
    void label(double x, double y, const std::string& text, const std::string& style) {
        add("<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" " + style + ">" + xml_text(text) +
            "</text>");
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

void draw_panel(Drawing& d, const Panel& panel, const DensityPicture& p,
                const std::vector<Law>& laws, const std::string& title) {
    d.label(LEFT, panel.top - 8, title, "font-size=\"14\" font-weight=\"bold\"");
    d.add("<rect x=\"" + fixed(LEFT) + "\" y=\"" + fixed(panel.top) + "\" width=\"" +
          fixed(RIGHT - LEFT) + "\" height=\"" + fixed(panel.bottom - panel.top) +
          "\" fill=\"white\" stroke=\"#444444\"/>");
    // Grid and ticks: every 0.5 sigma across, and the density scale up.
    for (int i = 0; i <= 13; ++i) {
        const double x = x_pixel(i * 0.5);
        d.line(x, panel.top, x, panel.bottom, "stroke=\"#dddddd\"");
        d.label(x, panel.bottom + 16, fixed(i * 0.5, 1), "font-size=\"12\" text-anchor=\"middle\"");
    }
    if (panel.logarithmic) {
        for (double v = LOG_FLOOR; v <= panel.y_max * 1.0001; v *= 10) {
            const double y = panel.y_pixel(v);
            d.line(LEFT, y, RIGHT, y, "stroke=\"#dddddd\"");
            // Every tick a power of ten in one form: 10 with its exponent raised.
            const int power = static_cast<int>(std::lround(std::log10(v)));
            d.add("<text x=\"" + fixed(LEFT - 6) + "\" y=\"" + fixed(y + 4) +
                  "\" font-size=\"12\" text-anchor=\"end\">10<tspan dy=\"-5\" " +
                  "font-size=\"9\">" + std::to_string(power) + "</tspan></text>");
        }
    } else {
        const LinearAxis axis = linear_axis(panel.y_max);
        for (int i = 0; i * axis.step <= panel.y_max * 1.0001; ++i) {
            const double y = panel.y_pixel(i * axis.step);
            d.line(LEFT, y, RIGHT, y, "stroke=\"#dddddd\"");
            d.label(LEFT - 6, y + 4, printed("%.3g", i * axis.step),
                    "font-size=\"12\" text-anchor=\"end\"");
        }
    }
    const double middle = (panel.top + panel.bottom) / 2;
    d.add("<text x=\"30\" y=\"" + fixed(middle) + "\" transform=\"rotate(-90 30 " + fixed(middle) +
          ")\" font-size=\"13\" text-anchor=\"middle\">probability density (1/sigma)</text>");

    // The bars, then each bin's 95 % range as a whisker.
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double density = p.density[i];
        if (panel.shows(density) && density > 0.0) {
            const double x = x_pixel(bin_lower(k)) + 1;
            const double y = panel.y_pixel(density);
            d.add("<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" width=\"" +
                  fixed(x_pixel(BIN_WIDTH) - LEFT - 2) + "\" height=\"" + fixed(panel.bottom - y) +
                  "\" fill=\"" + DATA_COLOUR + "\" fill-opacity=\"0.55\"/>");
        }
        // An empty bin's range shows on the linear panel only: on the logarithmic one it
        // would run from the floor, as tall as a bar.
        // An empty bin's range is a bare whisker up from 0, drawn only where it stands out
        // from the axis: caps on the zero line would look like data.
        const bool empty = !(density > 0.0);
        if (panel.shows(p.high[i]) && p.high[i] > 0.0 && !(panel.logarithmic && empty)) {
            const double x = x_pixel(bin_centre(k));
            const double low = panel.y_pixel(p.low[i]);
            const double high = panel.y_pixel(p.high[i]);
            const std::string style =
                std::string("stroke=\"") + RANGE_COLOUR + "\" stroke-width=\"1.2\"";
            if (!empty) {
                d.line(x, low, x, high, style);
                d.line(x - 4, high, x + 4, high, style);
                if (panel.shows(p.low[i]) && p.low[i] > 0.0) {
                    d.line(x - 4, low, x + 4, low, style);
                }
            } else if (low - high >= 3.0) {
                d.line(x, low, x, high, style);
            }
        }
    }

    // The laws as steps over the bins; a value the panel does not show breaks the path.
    for (const Law& law : laws) {
        std::string path;
        bool drawing = false;
        for (int k = 0; k < BINS; ++k) {
            const double v = (*law.values)[static_cast<std::size_t>(k)];
            if (!panel.shows(v)) {
                drawing = false;
                continue;
            }
            const double y = panel.y_pixel(v);
            path += (drawing ? " L" : " M") + fixed(x_pixel(bin_lower(k))) + " " + fixed(y);
            path += " L" + fixed(x_pixel(bin_lower(k) + BIN_WIDTH)) + " " + fixed(y);
            drawing = true;
        }
        if (!path.empty()) {
            d.add("<path d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" + law.colour +
                  "\" stroke-width=\"" + fixed(law.width, 1) + "\"" +
                  (law.dashes.empty() ? "" : " stroke-dasharray=\"" + law.dashes + "\"") + "/>");
        }
    }
}

// The legend: the data (with a whisker where the bins have ranges), the laws, the notes.
void draw_legend(Drawing& d, bool ranges, const std::vector<Law>& laws,
                 const std::vector<std::string>& notes, double top) {
    const double width = 420;
    const double left = RIGHT - width - 10;
    const double row = 20;
    const double height = row * static_cast<double>(laws.size() + notes.size() + 1) + 12;
    d.add("<rect x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" + fixed(width) +
          "\" height=\"" + fixed(height) + "\" fill=\"white\" fill-opacity=\"0.92\" " +
          "stroke=\"#888888\"/>");
    double y = top + 20;
    constexpr double SIZE = 13;
    const std::string text_style = "font-size=\"13\"";
    const double text_width_left = width - 60;
    d.add("<rect x=\"" + fixed(left + 10) + "\" y=\"" + fixed(y - 10) +
          "\" width=\"30\" height=\"12\" fill=\"" + DATA_COLOUR + "\" fill-opacity=\"0.55\"/>");
    if (ranges) {
        d.line(left + 25, y - 14, left + 25, y + 6,
               std::string("stroke=\"") + RANGE_COLOUR + "\" stroke-width=\"1.2\"");
    }
    d.label(left + 50, y, ranges ? "data, with each bin's 95 % range" : "data", text_style);
    for (const Law& law : laws) {
        y += row;
        d.line(left + 10, y - 4, left + 40, y - 4,
               "stroke=\"" + law.colour + "\" stroke-width=\"" + fixed(law.width, 1) + "\"" +
                   (law.dashes.empty() ? "" : " stroke-dasharray=\"" + law.dashes + "\""));
        d.label(left + 50, y, fit_middle(law.name, SIZE, text_width_left), text_style);
    }
    for (const std::string& note : notes) {
        y += row;
        d.label(left + 50, y, fit_middle(note, SIZE, text_width_left), text_style);
    }
}

// The first bin from which two laws draw as one line on the linear panel (within 2 pixels of
// each other in every bin from there on), BINS if they part in the last.
int coincide_from(const std::array<double, BINS>& a, const std::array<double, BINS>& b,
                  const Panel& linear) {
    for (int k = BINS; k > 0; --k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (!(std::fabs(linear.y_pixel(a[i]) - linear.y_pixel(b[i])) <= 2.0)) {
            return k;
        }
    }
    return 0;
}

// The legend's note on laws that draw as one line (from the lowest bin, or from the second),
// if any: the line drawn last hides the others.
std::string coinciding_laws(const DensityPicture& p, const Panel& linear) {
    const int rayleigh_rice = coincide_from(p.rayleigh, p.rice, linear);
    const int rice_sampled = coincide_from(p.rice, p.sampled, linear);
    const int rayleigh_sampled = coincide_from(p.rayleigh, p.sampled, linear);
    const auto from = [](int k) {
        return k == 0 ? std::string() : " above " + fixed(bin_lower(k)) + " sigma";
    };
    if (rayleigh_rice <= 1 && rice_sampled <= 1 && rayleigh_sampled <= 1) {
        return "the three laws coincide" +
               from(std::max({rayleigh_rice, rice_sampled, rayleigh_sampled}));
    }
    if (rice_sampled <= 1) {
        return "Rice's and the sampled law coincide" + from(rice_sampled);
    }
    if (rayleigh_sampled <= 1) {
        return "Rayleigh's and the sampled law coincide" + from(rayleigh_sampled);
    }
    return rayleigh_rice <= 1 ? "Rayleigh's and Rice's law coincide" + from(rayleigh_rice) : "";
}

}  // namespace

std::string xml_text(const std::string& text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += "\xEF\xBF\xBD";
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A multi-byte sequence, kept if it is valid UTF-8 of a character that XML 1.0
        // allows: not U+FFFE or U+FFFF (EF BF BE, EF BF BF), which no XML text may hold.
        const std::size_t length = utf8_sequence(text, i);
        const bool allowed = length != 0 && !(length == 3 && c == 0xEF && bytes[i + 1] == 0xBF &&
                                              bytes[i + 2] >= 0xBE);
        if (allowed) {
            out.append(text, i, length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += length != 0 ? length : 1;  // a character that is not allowed, whole
    }
    return out;
}

std::string density_svg(const DensityPicture& p) {
    const std::vector<Law> laws = {
        {&p.rayleigh, "#cc3311", "3 3", 2.0, "Rayleigh (narrowband)"},
        {&p.rice, "#228833", "9 4", 2.0, "Rice, alpha = " + fixed(p.alpha, 3)},
        {&p.sampled, "#000000", "", 2.0,
         "sampled Gaussian (lag corr. " + printed("%.3g", p.lag1_correlation) + ", " +
             printed("%.3g", p.lag2_correlation) + ")"},
    };
    double largest = 0.0;
    double smallest_top = 1.0;
    for (int k = 0; k < BINS; ++k) {
        const auto i = static_cast<std::size_t>(k);
        for (const double v : {p.density[i], p.high[i], p.rayleigh[i], p.rice[i], p.sampled[i]}) {
            if (std::isfinite(v)) {
                largest = std::max(largest, v);
            }
        }
    }
    smallest_top = std::max(smallest_top, std::pow(10.0, std::ceil(std::log10(largest))));

    // The title names the file, shortened in the middle when long; the line of the tails
    // breaks where it is too wide, and the panels move down by the lines it takes.
    constexpr double TEXT_WIDTH = WIDTH - 40;
    const std::vector<std::string> tails = wrap(p.tails, 13, TEXT_WIDTH);
    const double extra = 20.0 * static_cast<double>(tails.size() > 1 ? tails.size() - 1 : 0);
    const double height = HEIGHT + extra;
    const Panel linear{110 + extra, 505 + extra, false, linear_axis(largest).top};
    const Panel logarithmic{575 + extra, 970 + extra, true, smallest_top};

    Drawing d;
    const std::string title = "Peak density of ";
    d.label(WIDTH / 2, 28,
            title + fit_middle(p.data_name, 18, TEXT_WIDTH - text_width(title, 18) * 1.1),
            "font-size=\"18\" font-weight=\"bold\" text-anchor=\"middle\"");
    d.label(WIDTH / 2, 52,
            std::to_string(p.records) + " records, " + std::to_string(p.peaks) +
                " peaks (crests above 0 and troughs below 0, in sigma)",
            "font-size=\"13\" text-anchor=\"middle\"");
    for (std::size_t i = 0; i < tails.size(); ++i) {
        d.label(WIDTH / 2, 72 + 20.0 * static_cast<double>(i), tails[i],
                "font-size=\"13\" text-anchor=\"middle\"");
    }
    // A figure and, where there is one, the range of a Gaussian signal like this one.
    const auto against_gaussian = [](const std::string& name, double value,
                                     const std::array<double, 2>& range) {
        const std::string text = name + " = " + fixed(value);
        return std::isfinite(range[0]) && std::isfinite(range[1])
                   ? text + " (Gaussian: " + fixed(range[0]) + " to " + fixed(range[1]) + ")"
                   : text;
    };
    std::vector<std::string> notes = {
        against_gaussian("kurtosis", p.kurtosis, p.gaussian_kurtosis),
        against_gaussian("crest factor", p.crest_factor, p.gaussian_crest_factor)};
    const double tie_share =
        p.peaks > 0 ? static_cast<double>(p.ties) / static_cast<double>(p.peaks) : 0.0;
    if (tie_share > 0.01) {
        notes.push_back("ties: " + fixed(100.0 * tie_share, 1) +
                        " % of the peaks equal a neighbour");
    }
    if (!p.no_ranges.empty()) {
        notes.push_back("no 95 % ranges: " + p.no_ranges);
    }
    if (const std::string note = coinciding_laws(p, linear); !note.empty()) {
        notes.push_back(note);
    }
    draw_panel(d, linear, p, laws, "linear density");
    draw_legend(d, p.no_ranges.empty(), laws, notes, linear.top + 10);
    draw_panel(d, logarithmic, p, laws, "logarithmic density");
    d.label((LEFT + RIGHT) / 2, height - 24, "peak height (sigma)",
            "font-size=\"13\" text-anchor=\"middle\"");

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + fixed(WIDTH, 0) +
           "\" height=\"" + fixed(height, 0) + "\" viewBox=\"0 0 " + fixed(WIDTH, 0) + " " +
           fixed(height, 0) + "\" font-family=\"sans-serif\">\n";
    svg += "  <title>" + xml_text("Peak density of " + p.data_name) + "</title>\n";
    svg += "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += d.text();
    svg += "</svg>\n";
    return svg;
}

}  // namespace morvel::law
