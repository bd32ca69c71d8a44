/*
 * Measures a whole recording in two passes, fed span by span through RecordSink::take. SumsPass
 * adds each acceleration to the RunningSums for its mean and sigma. ShapePass takes the same
 * records less that mean. It tallies the peaks that PeakWindow reports, overall and per block. It
 * also sums the powers of the samples and of their first and second differences, and counts
 * crossings. measure_shape runs pass 2 about pass 1's mean and sigma, then a second time about the
 * mean and sigma that pass found, but only if they disagree. Shape turns the sums into moments and
 * correlations.
 */
#include "law/whole_recording.hpp"

#include <bit>
#include <cmath>

namespace morvel::law {

void SumsPass::take(std::span<const double> accelerations) {
    RunningSums sums = sums_;
    for (const double a : accelerations) {
        sums.add(a);
    }
    sums_ = sums;
    records_ += static_cast<std::int64_t>(accelerations.size());
}

double SumsPass::mean() const noexcept {
    return sums_.mean(records_);
}

double SumsPass::sigma() const noexcept {
    return sums_.standard_deviation(records_, mean());
}

bool SumsPass::same_as(const SumsPass& other) const noexcept {
    // The sums are compared as bits rather than with ==, so a NaN sum still matches itself and 0.0
    // and -0.0 count as different.
    return records_ == other.records_ &&
           std::bit_cast<std::uint64_t>(sums_.sum) ==
               std::bit_cast<std::uint64_t>(other.sums_.sum) &&
           std::bit_cast<std::uint64_t>(sums_.sum_of_squares) ==
               std::bit_cast<std::uint64_t>(other.sums_.sum_of_squares);
}

void ShapePass::take_peak(double before, double a, double after) noexcept {
    // The height is folded by fabs and put in sigma, so a trough counts like a crest of the same
    // size.
    const double p = std::fabs(a) / sigma_;
    shape_.add(p);
    shape_.blocks[static_cast<std::size_t>(block_)].add(p);
    shape_.ties += a == before || a == after ? 1 : 0;
}

void ShapePass::take(std::span<const double> accelerations) {
    Shape& s = shape_;
    for (const double x : accelerations) {
        // This is a while loop because several blocks can end at the same record when there are
        // fewer records than blocks. With 5 records, blocks 0 to 2 all end at record 0, so the
        // first sample goes straight to block 3. The last block is never passed, so it takes any
        // records left over.
        while (s.records == block_end_ && block_ + 1 < BLOCKS) {
            block_end_ = block_end(++block_);
        }
        Block& block = s.blocks[static_cast<std::size_t>(block_)];
        s.first = s.records == 0 ? x : s.first;
        s.varies = s.varies || x != s.first;
        const double a = x - mean_;
        const double a2 = a * a;
        s.sum_1 += a;
        s.sum_2 += a2;
        s.sum_3 += a2 * a;
        s.sum_4 += a2 * a2;
        block.sum_2 += a2;
        block.sum_4 += a2 * a2;
        block.largest = std::fmax(block.largest, std::fabs(a));
        ++block.records;
        s.extremes.add(a);
        // First differences start at record 1 and second differences at record 2. That gives
        // records - 1 and records - 2 terms, which are the divisors that correlations() uses.
        if (s.records >= 1) {
            const double first = a - before_;
            s.first_differences += first * first;
        }
        if (s.records >= 2) {
            const double second = a - 2.0 * before_ + before2_;
            s.second_differences += second * second;
        }
        // The sample before is interior now: a peak of the block of this sample, should it be
        // one.
        window_.take(a, [this](double b, double here, double after) { take_peak(b, here, after); });
        crossings_.add(a);
        // These shift only after the differences and the peak window have used the old neighbours.
        before2_ = before_;
        before_ = a;
        ++s.records;
    }
}

Shape ShapePass::result() const noexcept {
    Shape s = shape_;
    // The crossing counts are copied in here rather than kept in shape_, so result() can be called
    // between takes.
    s.crossings = crossings_.counts();
    return s;
}

bool agrees(const MeanAndSigma& used, const MeanAndSigma& found) noexcept {
    // The tolerance is relative to the found sigma. When that sigma is 0, mean and sigma must
    // match exactly.
    constexpr double CLOSE = 1e-11;
    return std::fabs(found.mean - used.mean) <= CLOSE * found.sigma &&
           std::fabs(found.sigma - used.sigma) <= CLOSE * found.sigma;
}

MeanAndSigma Shape::demeaning(double mean) const noexcept {
    return from_deviations(mean, records, sum_1, sum_2);
}

double Shape::variance() const noexcept {
    return sum_2 / static_cast<double>(records);
}

double Shape::skewness() const noexcept {
    const double v = variance();
    return sum_3 / static_cast<double>(records) / (v * std::sqrt(v));
}

double Shape::kurtosis() const noexcept {
    const double v = variance();
    // This is the plain fourth moment, not the excess, so a Gaussian signal gives about 3.
    return sum_4 / static_cast<double>(records) / (v * v);
}

double Shape::crest_factor(double sigma) const noexcept {
    return std::fmax(std::fabs(extremes.minimum), std::fabs(extremes.maximum)) / sigma;
}

// The mean squares go to from_differences, which recovers 1 - lag1 from first = 2 variance (1 -
// lag1).
Correlations Shape::correlations() const noexcept {
    return Correlations::from_differences(variance(),
                                          first_differences / static_cast<double>(records - 1),
                                          second_differences / static_cast<double>(records - 2));
}

std::optional<MeasuredShape> measure_shape(const SumsPass& sums,
                                           const std::function<bool(ShapePass&)>& read_pass) {
    MeasuredShape measured;
    measured.used = {sums.mean(), sums.sigma()};
    for (int pass_number = 0; pass_number < 2; ++pass_number) {
        ShapePass pass(sums.records(), measured.used);
        if (!read_pass(pass)) {
            return std::nullopt;
        }
        measured.shape = pass.result();
        measured.found = measured.shape.demeaning(measured.used.mean);
        // A second pass runs only after the first, only on disagreement, and only with a positive
        // finite sigma. Otherwise the first pass's shape stands.
        const bool again = pass_number == 0 && !agrees(measured.used, measured.found) &&
                           measured.found.sigma > 0.0 && std::isfinite(measured.found.sigma);
        if (!again) {
            break;
        }
        measured.used = measured.found;
    }
    return measured;
}

}  // namespace morvel::law
