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

OutputError OutputFile::open(const std::string& name, LineEnds line_ends) {
    discard();
    // The name first: nothing is created for a name that is no file or may not be written.
    detail::Target target = detail::output_target(name);
    replaces_ = target.exists;
    if (target.error != 0) {
        return {target.error, OutputStep::name};
    }
    detail::Created created = detail::create_beside(target.path, line_ends);
    if (created.error != 0) {
        return {created.error, OutputStep::folder};
    }
    file_ = std::move(created.file);
    beside_ = std::move(created.name);
    target_ = std::move(target.path);
    mode_ = target.mode;
    error_ = 0;
    written_ = 0;
    started_ = 0;
    return {};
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
        // The final mode only now that the bytes are all there: until then no one else reads
        // them, and the mode goes to the disk with them.
        if (error_ == 0) {
            error_ = detail::set_mode(file_, mode_);
        }
        if (error_ == 0) {
            error_ = detail::sync(file_);
        }
        if (const ErrorCode closed = file_.close(); error_ == 0) {
            error_ = closed;
        }
    }
    return error_;
}

OutputError OutputFile::commit() {
    if (const ErrorCode error = finish(); error != 0) {
        discard();
        return {error, OutputStep::write};
    }
    if (const ErrorCode error = detail::put_in_place(beside_, target_); error != 0) {
        discard();
        return {error, OutputStep::rename};
    }
    beside_.clear();
    detail::sync_folder_of(target_);
    return {};
}

void OutputFile::discard() noexcept {
    if (beside_.empty()) {
        return;
    }
    file_.close();
    detail::remove_beside(beside_);
    beside_.clear();
}

}  // namespace morvel::os
