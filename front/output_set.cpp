/*
 * Gathers a tool's output files under one commit: open() adds each to outputs_ and returns its
 * index, write() passes bytes to one, and commit() finishes every file before renaming each in the
 * order opened. Every failure goes to standard error after the program's name, and commit()
 * empties the set whether it succeeds or not.
 */
#include "front/output_set.hpp"

#include "common/shown_text.hpp"
#include "front/output_words.hpp"

namespace morvel {

std::optional<std::size_t> OutputSet::open(const std::string& name, os::LineEnds line_ends) {
    auto output = std::make_unique<Output>();
    output->name = shown_text(name);
    if (const os::OutputError failure = output->file.open(name, line_ends); failure.error != 0) {
        report(output_failure(output->name, failure, output->file.replaces()));
        return std::nullopt;
    }
    outputs_.push_back(std::move(output));
    return outputs_.size() - 1;
}

// The index must come from open() since the last commit(), which empties outputs_; it is not
// checked here.
bool OutputSet::write(std::size_t index, std::string_view bytes) noexcept {
    return outputs_[index]->file.write(bytes) == 0;
}

bool OutputSet::commit() {
    // All whole on disk before any takes its name: a failure here leaves every name as it was.
    for (const std::unique_ptr<Output>& output : outputs_) {
        if (const os::ErrorCode error = output->file.finish(); error != 0) {
            report(output_failure(output->name, {error, os::OutputStep::write},
                                  output->file.replaces()));
            outputs_.clear();
            return false;
        }
    }
    std::string replaced;  // the names put in place so far, for a later failure to say
    for (const std::unique_ptr<Output>& output : outputs_) {
        if (const os::OutputError failure = output->file.commit(); failure.error != 0) {
            report(output_failure(output->name, failure, output->file.replaces()) +
                   (replaced.empty() ? "" : " " + replaced + " holds its new content."));
            outputs_.clear();
            return false;
        }
        // After a.txt and b.txt are put in place, replaced reads "a.txt and b.txt", which the
        // message for a failure on a third file names.
        replaced += replaced.empty() ? output->name : " and " + output->name;
    }
    outputs_.clear();
    return true;
}

void OutputSet::report(const std::string& text) const {
    os::write_standard_error(program_ + ": " + text + "\n");
}

}  // namespace morvel
