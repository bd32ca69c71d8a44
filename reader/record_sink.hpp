// Where the reader puts the records it reads: the interface between the reader and whatever
// keeps the accelerations (morvel's sample store, or a tool that reads in bounded memory).
#pragma once

#include <cstdint>
#include <span>

namespace morvel {

// Where the reader puts the accelerations of the records it reads, in record order.
class RecordSink {
  public:
    // How many more records this sink takes. The reader never hands over more; once it is 0,
    // reading ends (the reader then only looks whether one more record follows, to say that
    // records were left out).
    virtual std::int64_t room() const noexcept = 0;
    // The accelerations of the next records, in record order (a record without acceleration
    // gives 0.0). Never more than room().
    virtual void take(std::span<const double> accelerations) = 0;

  protected:
    ~RecordSink() = default;
};

}  // namespace morvel
