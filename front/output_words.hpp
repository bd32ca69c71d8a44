// The words for every way a program's file or standard output can fail, with what to do: for
// the tools' outputs (OutputSet) and for morvel.out, which keeps its own rule (emptied at the
// start, written in place) and shares the advice.
#pragma once

#include <string>
#include <string_view>

#include "os/os.hpp"

namespace morvel {

// What the user can do about a file that failed for `kind`, as one sentence (empty for a kind
// with no advice). `elsewhere` ends it: where else to write ("give another name", "run morvel
// in a folder on another disk").
std::string output_advice(os::ErrorKind kind, std::string_view elsewhere);

// The message on output `name` (as messages show it) that failed as `failure` says; `replaces`:
// an earlier file of that name is there, which the failure left as it was.
std::string output_failure(std::string_view name, const os::OutputError& failure, bool replaces);

// The message on morvel.out, `output`, that could not be created in the folder `folder` (empty
// if unknown) for the system's `reason` (of kind `kind`), with what the user can do about it:
// it may be open in another program (a spreadsheet), be read-only, or the folder may be one
// that the user may not write to (a program's own folder, say).
std::string output_not_created_notice(std::string_view output, std::string_view folder,
                                      std::string_view reason);

// The message on morvel.out, `output`, whose writing failed with `error`, after which it was
// emptied again.
std::string output_not_written_notice(std::string_view output, os::ErrorCode error);

// The message on standard output, whose writing or closing failed with `error`; `what` is what
// was written there ("the report", "the pairs").
std::string standard_output_failure(std::string_view what, os::ErrorCode error);

}  // namespace morvel
