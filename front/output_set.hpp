// The files a program writes for the user, written whole or not at all: each is created
// beside its name before the work (os::OutputFile), so that a name that cannot be written is
// told at once; once the work is done, every one is written and finished before any is put
// in place, so that a failure on one leaves every earlier file as it was.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/os.hpp"

namespace morvel {

class OutputSet {
  public:
    // The outputs by name, in order; a name left empty is an output not asked for.
    explicit OutputSet(std::vector<std::optional<std::string>> names);

    // Creates each output beside its name. A failure's message ("cannot create NAME:
    // REASON"), else nothing.
    std::optional<std::string> open();

    // Writes texts[i] to output i (text files, with the system's line ends), then puts them in
    // place. A failure's message, else nothing: after it, no output has changed.
    std::optional<std::string> write(std::span<const std::string> texts);

  private:
    std::vector<std::optional<std::string>> names_;
    std::vector<std::unique_ptr<os::OutputFile>> files_;
};

}  // namespace morvel
