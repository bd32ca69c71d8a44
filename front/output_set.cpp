#include "front/output_set.hpp"

#include <cstddef>
#include <utility>

#include "common/shown_text.hpp"

namespace morvel {

OutputSet::OutputSet(std::vector<std::optional<std::string>> names) : names_(std::move(names)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        files_.push_back(std::make_unique<os::OutputFile>());
    }
}

std::optional<std::string> OutputSet::open() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i]) {
            if (const os::ErrorCode error = files_[i]->open(*names_[i], os::LineEnds::platform);
                error != 0) {
                return "cannot create " + shown_text(*names_[i]) + ": " + os::error_text(error);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> OutputSet::write(std::span<const std::string> texts) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i]) {
            files_[i]->write(texts[i]);
            if (const os::ErrorCode error = files_[i]->finish(); error != 0) {
                return "cannot write " + shown_text(*names_[i]) + ": " + os::error_text(error);
            }
        }
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i]) {
            if (const os::OutputFile::Committed done = files_[i]->commit(); done.error != 0) {
                return (done.at_rename ? "cannot put the new " : "cannot write ") +
                       shown_text(*names_[i]) + (done.at_rename ? " in place: " : ": ") +
                       os::error_text(done.error);
            }
        }
    }
    return std::nullopt;
}

}  // namespace morvel
