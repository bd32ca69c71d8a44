/*
 * Writes peak densities as text, one line per row giving centre and then density, led by a fixed
 * zero row; the file is closed afterwards.
 */
#include "front/density_file.hpp"

#include "number/number_text.hpp"

namespace morvel {

std::string density_text(std::span<const DensityRow> rows) {
    // The leading "0 0" row means that an empty span still produces one line.
    std::string text = format_number(0.0) + " 0\n";
    for (const DensityRow& row : rows) {
        text += format_number(row.centre);
        text += ' ';
        text += format_number(row.density);
        text += '\n';
    }
    return text;
}

os::ErrorCode write_density_file(os::File& output, const PeakStore& peaks) {
    const os::ErrorCode error = output.write(density_text(density_rows(peaks.view())));
    // The close is attempted even after a failed write; the write's error takes precedence over
    // the close's.
    const os::ErrorCode close_error = output.close();
    return error != 0 ? error : close_error;
}

}  // namespace morvel
