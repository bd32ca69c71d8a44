// morvel's sink of the records read: the sample store and the running sums.
#pragma once

#include <cstdint>
#include <span>

#include "analysis/stores.hpp"
#include "reader/record_sink.hpp"

namespace morvel {

// Each acceleration stored in the next slot of the sample store and added, in record order, to
// the running sum and sum of squares; room up to MAX_SAMPLES.
class SampleSink final : public RecordSink {
  public:
    SampleSink(SampleStore& store, SignalStats& stats) noexcept : store_(store), stats_(stats) {}

    std::int64_t room() const noexcept override { return MAX_SAMPLES - store_.count; }
    void take(std::span<const double> accelerations) override;

  private:
    SampleStore& store_;
    SignalStats& stats_;
};

}  // namespace morvel
