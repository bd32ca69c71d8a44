// An output written beside its final name and renamed over it: the steps, the same on every
// system, on the calls of os_posix.cpp and os_windows.cpp.
#include "os/os.hpp"

namespace morvel::os {

namespace {

// The bytes written between two starts of the disk's work on them.
constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{4} << 20;
// The ranges whose writing is started end on a multiple of this, a page on most systems.
constexpr std::uint64_t PAGE = 4096;

}  // namespace

ErrorCode OutputFile::open(const std::string& name, LineEnds line_ends) {
    discard();
    std::optional<std::uint32_t> mode;
    if (const ErrorCode error = detail::output_target(name, target_, mode); error != 0) {
        return error;
    }
    detail::Created created = detail::create_beside(target_, line_ends);
    if (created.error != 0) {
        return created.error;
    }
    file_ = std::move(created.file);
    beside_ = std::move(created.name);
    error_ = 0;
    written_ = 0;
    started_ = 0;
    // The mode now, while the file is empty: a failure shows before anything is written.
    if (const ErrorCode error = detail::set_mode(file_, mode); error != 0) {
        discard();
        return error;
    }
    return 0;
}

ErrorCode OutputFile::write(std::string_view bytes) noexcept {
    if (error_ == 0) {
        error_ = file_.write(bytes);
        written_ += bytes.size();
        // The disk's work on what is written, a few megabytes at a time, overlaps the program's
        // rather than all of it waiting for sync at the end. Whole pages only: a page written
        // again while on its way would wait for the disk.
        if (error_ == 0 && written_ - started_ >= WRITEBACK_STEP) {
            const std::uint64_t whole = written_ / PAGE * PAGE;
            detail::start_writeback(file_, started_, whole);
            started_ = whole;
        }
    }
    return error_;
}

ErrorCode OutputFile::finish() {
    if (file_.is_open()) {
        if (error_ == 0) {
            error_ = detail::sync(file_);
        }
        if (const ErrorCode closed = file_.close(); error_ == 0) {
            error_ = closed;
        }
    }
    return error_;
}

OutputFile::Committed OutputFile::commit() {
    Committed result;
    result.error = finish();
    if (result.error == 0) {
        result.error = detail::replace_file(beside_, target_);
        result.at_rename = result.error != 0;
    }
    if (result.error != 0) {
        discard();
        return result;
    }
    keep_on_interrupt(beside_);
    beside_.clear();
    detail::sync_folder_of(target_);
    return result;
}

void OutputFile::discard() noexcept {
    if (beside_.empty()) {
        return;
    }
    file_.close();
    detail::remove_file(beside_);
    keep_on_interrupt(beside_);
    beside_.clear();
}

}  // namespace morvel::os
