#include "front/output_words.hpp"

namespace morvel {

namespace {

// A folder that takes no file, where the user may write instead.
constexpr std::string_view WRITABLE_FOLDER =
    "a folder you may write to, such as one of your documents' folders";

// The system's reason, as a clause that ends a sentence: Windows' reasons end in a full stop,
// the C library's do not.
std::string sentence_end(std::string_view reason) {
    return std::string(reason) + (reason.ends_with('.') ? "" : ".");
}

// The system's reason, as a clause within a sentence: without the full stop of Windows' reasons.
std::string_view clause(std::string_view reason) {
    return reason.ends_with('.') ? reason.substr(0, reason.size() - 1) : reason;
}

// What to do about a file that is refused: the same for every output, as one clause.
std::string refused_advice(std::string_view elsewhere) {
    return "if another program has it open, close it there; if it is read-only, make it "
           "writable; or " +
           std::string(elsewhere) + ".";
}

}  // namespace

std::string output_advice(os::ErrorKind kind, std::string_view elsewhere) {
    switch (kind) {
        case os::ErrorKind::access: {
            std::string advice = refused_advice(elsewhere);
            advice[0] = 'I';
            return advice;
        }
        case os::ErrorKind::no_space:
            return "Make room on its disk, or " + std::string(elsewhere) + ".";
        case os::ErrorKind::too_large:
            return "A file-size limit of the session (ulimit -f) or of its file system (FAT32 "
                   "holds 4 GiB at most) takes no larger file: raise the limit, or " +
                   std::string(elsewhere) + ".";
        case os::ErrorKind::closed:
        case os::ErrorKind::broken_pipe:
        case os::ErrorKind::other:
            return {};
    }
    return {};
}

std::string output_failure(std::string_view name, const os::OutputError& failure, bool replaces) {
    const std::string shown(name);
    const std::string reason = os::error_text(failure.error);
    const os::ErrorKind kind = os::error_kind(failure.error);
    // Where else to write: under another name where the file is refused, on another disk where
    // it does not fit.
    const std::string advice = output_advice(
        kind, kind == os::ErrorKind::access ? "give another name" : "give a name on another disk");
    const auto with_advice = [&](const std::string& text) {
        return advice.empty() ? text : text + " " + advice;
    };
    const std::string kept = replaces ? " " + shown + " is left as it was." : "";
    switch (failure.step) {
        case os::OutputStep::name:
            if (failure.error == os::NOT_A_FILE) {
                return "cannot write " + shown + ": " + reason + "; give the name of a file";
            }
            return with_advice("cannot write " + shown + ": " + sentence_end(reason));
        case os::OutputStep::folder:
            // The output is written as a new file beside the name, which then takes its place.
            if (kind == os::ErrorKind::access) {
                return "cannot write " + shown + ": its folder takes no new file (" +
                       std::string(clause(reason)) + "); give a name in " +
                       std::string(WRITABLE_FOLDER) + "." + kept;
            }
            return with_advice("cannot create " + shown + ": " + sentence_end(reason)) + kept;
        case os::OutputStep::write:
            return with_advice("cannot write " + shown + ": " + sentence_end(reason)) +
                   (replaces ? kept : " Nothing was written.");
        case os::OutputStep::rename:
            return with_advice("cannot put the new " + shown +
                               " in place: " + sentence_end(reason)) +
                   (replaces ? kept : " Nothing was written.");
    }
    return {};
}

std::string output_not_created_notice(std::string_view output, std::string_view folder,
                                      std::string_view reason) {
    std::string text = "cannot create " + std::string(output);
    if (!folder.empty()) {
        text += " in " + std::string(folder);
    }
    text += ": " + sentence_end(reason);
    return text + " The report gives the figures all the same. To have " + std::string(output) +
           ": " + refused_advice("run morvel in " + std::string(WRITABLE_FOLDER));
}

std::string output_not_written_notice(std::string_view output, os::ErrorCode error) {
    const std::string advice =
        output_advice(os::error_kind(error), "run morvel in a folder on another disk");
    return "could not write " + std::string(output) + ": " + sentence_end(os::error_text(error)) +
           (advice.empty() ? "" : " " + advice) + " " + std::string(output) +
           " is left empty; the report gives the figures all the same.";
}

std::string standard_output_failure(std::string_view what, os::ErrorCode error) {
    const std::string reason = os::error_text(error);
    std::string text = "could not write " + std::string(what) +
                       " to standard output: " + std::string(clause(reason));
    switch (os::error_kind(error)) {
        case os::ErrorKind::closed:
            return text + "; it is closed: send it to a file or a pipe";
        case os::ErrorKind::broken_pipe:
            return text + "; the program that read it ended before it was whole";
        case os::ErrorKind::no_space:
            return text + "; make room on the disk it goes to";
        case os::ErrorKind::too_large:
            return text + "; the file it goes to may not grow larger (ulimit -f)";
        case os::ErrorKind::access:
        case os::ErrorKind::other:
            return text;
    }
    return text;
}

}  // namespace morvel
