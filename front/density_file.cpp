#include "density_file.hpp"

#include "number_text.hpp"

namespace morvel {

std::string density_text(std::span<const DensityRow> rows) {
    std::string text = format_number(0.0) + " 0\n";
    for (const DensityRow& row : rows) {
        text += format_number(row.centre);
        text += ' ';
        text += format_number(row.density);
        text += '\n';
    }
    return text;
}

os::ErrorCode write_density_file(AnalysisRun& run) {
    const os::ErrorCode error = run.output.write(density_text(density_rows(run.peaks.view())));
    const os::ErrorCode close_error = run.output.close();
    return error != 0 ? error : close_error;
}

}  // namespace morvel
