// The files a tool writes for the user (to_pairs' OUTPUT, peak_law's --density and --svg,
// make_signal's --output), written whole or not at all, by one rule (os::OutputFile): each is
// opened before the work, so that a name that cannot be written is refused at once; once the
// work is done, every one is finished before any is put in place, so that a failure on one
// leaves every earlier file as it was. Each failure is said on standard error as "PROGRAM: "
// and the words of output_failure; the files beside are removed on every failure, when the
// set is dropped, and when the process is ended by a signal or Ctrl-C.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.hpp"

namespace morvel {

class OutputSet {
  public:
    explicit OutputSet(std::string_view program) : program_(program) {}

    // Opens the output `name` (as given; messages show it escaped): its index, or nothing after
    // a failure said on standard error (the outputs opened before stay open).
    std::optional<std::size_t> open(const std::string& name, os::LineEnds line_ends);

    // Writes `bytes` to output `index`: false after a failure, which commit() tells.
    bool write(std::size_t index, std::string_view bytes) noexcept;

    // Finishes every output, then puts each in place: true, or false after a failure said on
    // standard error. A failure before the first rename leaves every name as it was; a rename
    // that fails after another was done leaves those before it replaced, and says so.
    bool commit();

  private:
    struct Output {
        std::string name;  // as messages show it
        os::OutputFile file;
    };
    void report(const std::string& text) const;

    std::string program_;
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace morvel
