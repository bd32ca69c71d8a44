// The two passes over a whole recording that peak_law makes, as sinks of the record reader,
// so that a file of any length is read without storing its samples:
//   1. the running sums, morvel's own (RunningSums), which give the mean and sigma;
//   2. the de-meaned samples: morvel's peaks and their bins, the moments of the signal, the
//      sums behind its correlations at lags 1 and 2, and its up-crossings and maxima.
// For a recording within morvel's capacities both give morvel's figures, bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "analysis/density.hpp"
#include "analysis/deviations.hpp"
#include "analysis/peaks.hpp"
#include "analysis/running_sums.hpp"
#include "law/rayleigh_rice.hpp"
#include "law/sampled_law.hpp"
#include "reader/record_sink.hpp"

namespace morvel::law {

// Pass 1: the count, the sum and the sum of squares of the accelerations, in record order.
class SumsPass final : public RecordSink {
  public:
    std::int64_t room() const noexcept override { return std::numeric_limits<std::int64_t>::max(); }
    void take(std::span<const double> accelerations) override;

    std::int64_t records() const noexcept { return records_; }
    // The mean and sigma of RunningSums, as morvel computes them.
    double mean() const noexcept;
    double sigma() const noexcept;

    // Whether `other` took the same records: the same count and the same sums, bit for bit.
    bool same_as(const SumsPass& other) const noexcept;

  private:
    std::int64_t records_ = 0;
    RunningSums sums_;
};

// A pass that sees its records through pass 1's sums again: a file read twice as it was gives
// the very sums of pass 1, which tells a file rewritten between the passes, or while they ran,
// from the one file read once.
class Recounted final : public RecordSink {
  public:
    explicit Recounted(RecordSink& pass) noexcept : pass_(pass) {}

    std::int64_t room() const noexcept override { return pass_.room(); }
    void take(std::span<const double> accelerations) override {
        sums_.take(accelerations);
        pass_.take(accelerations);
    }

    const SumsPass& sums() const noexcept { return sums_; }

  private:
    RecordSink& pass_;
    SumsPass sums_;
};

// Whether `found`, measured about `used`, agrees with it to within 1e-11 sigma in both mean
// and sigma: far below any digit that the figures print or that moves a peak between bins,
// but for a peak within 1e-11 of a bin's edge.
bool agrees(const MeanAndSigma& used, const MeanAndSigma& found) noexcept;

// The recording cut into BLOCKS runs of consecutive records, as equal as whole records make
// them; what each holds gives the scatter of the figures from the recording itself.
inline constexpr int BLOCKS = 20;

// What pass 2 finds in one block: its peaks (their number, bins and counts above 3 and 4
// sigma), its records, its sums of a^2 and a^4, and its largest |a|.
struct Block : PeakTally {
    std::int64_t records = 0;
    double sum_2 = 0.0;
    double sum_4 = 0.0;
    double largest = 0.0;  // the largest |a|
};

// What pass 2 finds. Its tally is of morvel's peaks over the whole recording (by absolute
// height in sigma).
struct Shape : PeakTally {
    std::int64_t records = 0;
    double first = 0.0;   // the first sample, as read
    bool varies = false;  // a sample differs from the first
    // Peaks equal to a neighbour: the samples of a flat crest or trough, as quantised data
    // have them.
    std::int64_t ties = 0;
    Extremes extremes;  // of the de-meaned samples
    // Sums over the de-meaned samples a[i]: of a, a^2, a^3 and a^4; of the squared first
    // differences a[i] - a[i-1] (records - 1 of them) and second differences
    // a[i+1] - 2 a[i] + a[i-1] (records - 2).
    double sum_1 = 0.0;
    double sum_2 = 0.0;
    double sum_3 = 0.0;
    double sum_4 = 0.0;
    double first_differences = 0.0;
    double second_differences = 0.0;
    Counts crossings;  // zero up-crossings and maxima, for Rice's alpha
    std::array<Block, BLOCKS> blocks{};

    // The mean and sigma of the samples, from their deviations from the mean the pass took
    // off (from_deviations): the digits that running sums lose to an offset are kept.
    MeanAndSigma demeaning(double mean) const noexcept;

    double variance() const noexcept;
    double skewness() const noexcept;
    double kurtosis() const noexcept;
    // The largest |a| in sigma.
    double crest_factor(double sigma) const noexcept;
    Correlations correlations() const noexcept;
};

// Pass 2: takes the records that pass 1 counted (no more, should the file have grown).
class ShapePass final : public RecordSink {
  public:
    ShapePass(std::int64_t records, MeanAndSigma demeaning) noexcept
        : records_(records),
          mean_(demeaning.mean),
          sigma_(demeaning.sigma),
          block_end_(block_end(0)) {}

    std::int64_t room() const noexcept override { return records_ - shape_.records; }
    void take(std::span<const double> accelerations) override;

    // What the records taken so far show.
    Shape result() const noexcept;

  private:
    void take_peak(double before, double a, double after) noexcept;
    PeakWindow window_;
    // The record after the last of block b.
    std::int64_t block_end(int b) const noexcept { return records_ * (b + 1) / BLOCKS; }

    std::int64_t records_;
    double mean_;
    double sigma_;
    Shape shape_;
    CrossingCounter crossings_;
    double before_ = 0.0;         // a[i-1]
    double before2_ = 0.0;        // a[i-2]
    int block_ = 0;               // the block of the record taken next
    std::int64_t block_end_ = 0;  // the record after its last
};

// Pass 2 as peak_law makes it: the shape about morvel's mean and sigma (the running sums of
// pass 1), and where the deviations from the mean disagree with them (an offset cost the sums
// digits), once more about the deviations' own mean and sigma.
struct MeasuredShape {
    Shape shape;
    MeanAndSigma used;   // what the shape was measured about
    MeanAndSigma found;  // the deviations' mean and sigma, measured about `used`
};
// `read_pass` gives a pass all the records of pass 1, in record order; it returns false when
// it could not (having said why), and the measuring ends with nothing.
std::optional<MeasuredShape> measure_shape(const SumsPass& sums,
                                           const std::function<bool(ShapePass&)>& read_pass);

}  // namespace morvel::law
