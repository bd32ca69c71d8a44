// The operating system as morvel uses it: files, the console, the memory of the stores and
// the set-up of the process. Everything here is one small call on each platform; the POSIX
// side is os_posix.cpp, the Windows side os_windows.cpp. Nothing else in morvel makes a
// system call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/typed_name.hpp"

namespace morvel::os {

// A system error number: errno on POSIX, GetLastError() on Windows. 0 means no error.
using ErrorCode = std::uint32_t;

// Reasons of morvel's own, for names that the system opens but that are no data file: a folder,
// or a device such as the console or a serial port. Their numbers lie in the range Windows
// leaves to applications (bit 29), far above any errno.
inline constexpr ErrorCode IS_A_FOLDER = 0x2000'0001;
inline constexpr ErrorCode IS_A_DEVICE = 0x2000'0002;
// A name that an output may not replace: a folder, a device, a FIFO or a link to nothing.
inline constexpr ErrorCode NOT_A_FILE = 0x2000'0003;

// The text for an error: the system's own, as strerror gives it on POSIX and FormatMessage on
// Windows (without the line end Windows adds), or the words for a reason above.
std::string error_text(ErrorCode error);

namespace detail {
// The words for IS_A_FOLDER and IS_A_DEVICE, or nothing for a system error; both sides'
// error_text use it.
inline std::optional<std::string> own_error_text(ErrorCode error) {
    if (error == IS_A_FOLDER) {
        return "it is a folder, not a file";
    }
    if (error == IS_A_DEVICE) {
        return "it is a device, not a file";
    }
    if (error == NOT_A_FILE) {
        return "it is not a file (a folder, a device, a pipe or a link to nothing)";
    }
    return std::nullopt;
}
}  // namespace detail

#if defined(_WIN32)
// The form in which the system is given the file name `name` (UTF-8): UTF-16, and, where the
// full path is longer than the classic limit of the system (MAX_PATH, 260 characters with
// its end), the full path in the \\?\ form (\\?\UNC\SERVER\SHARE\... for a network path),
// which every Windows takes at any length, whether or not the machine enables long paths for
// programs that declare themselves aware of them. Every file name that morvel gives the system
// goes through it.
std::wstring system_path(std::string_view name);
#endif

// The program's command-line arguments after its name, in UTF-8: on POSIX the bytes of argv as
// they are; on Windows the command line as the system holds it, in UTF-16, so that names
// outside the ANSI code page arrive whole.
std::vector<std::string> arguments(int argc, char** argv);

// An open file, closed when dropped. Files created by create_output are written in text
// mode: on Windows every line feed is written as carriage return and line feed.
class File {
  public:
#if defined(_WIN32)
    using Native = void*;  // a HANDLE
    static constexpr Native NONE = nullptr;
#else
    using Native = int;  // a descriptor
    static constexpr Native NONE = -1;
#endif

    File() = default;
    explicit File(Native native, bool text_mode = false) noexcept
        : native_(native), text_mode_(text_mode) {}
    File(File&& other) noexcept : native_(other.native_), text_mode_(other.text_mode_) {
        other.native_ = NONE;
    }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            native_ = other.native_;
            text_mode_ = other.text_mode_;
            other.native_ = NONE;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        close();
    }

    bool is_open() const noexcept {
        return native_ != NONE;
    }
    Native native() const noexcept {
        return native_;
    }

    struct ReadResult {
        std::size_t bytes;  // 0 at the end of the file
        ErrorCode error;    // set if the read failed; bytes is then 0
    };
    // Reads up to buffer.size() bytes as they are, resuming after interruptions.
    ReadResult read(std::span<char> buffer) noexcept;

    // Goes back to the start of the file, for reading it again. False if the file cannot seek
    // (a pipe, a FIFO, a terminal).
    bool rewind() noexcept;

    // Writes all of `text`, resuming after interruptions and partial writes.
    ErrorCode write(std::string_view text) noexcept;

    // Closes the file; 0 or the error of a failed close (the file is closed either way).
    ErrorCode close() noexcept;

  private:
    Native native_ = NONE;
    bool text_mode_ = false;
};

struct Opened {
    File file;
    ErrorCode error = 0;  // why the file did not open
};

// Opens an existing file for reading its bytes as they are. A folder is not opened
// (IS_A_FOLDER), nor on Windows a device other than the null device (the console, a serial
// port), whose reading would wait for ever (IS_A_DEVICE). Opening a FIFO (or named pipe) does
// not wait for a writer.
Opened open_input(const std::string& name);

// A regular file's bytes mapped into memory, one view at a time, without the copy that reading
// makes. Views of at most VIEW bytes read a file of any size with bounded address space and
// resident memory (also in 32-bit builds); WHOLE_FILE views the file in one view, which a file
// too large for the address space does not get. A pipe, a device, an empty file or a file that
// cannot be mapped gives no views: read it with File::read.
class FileMapping {
  public:
    // A multiple of the views' alignment on every system (Windows: 64 KiB).
    static constexpr std::size_t VIEW = std::size_t{1} << 20;
    static constexpr std::size_t WHOLE_FILE = SIZE_MAX;

    // view_limit: the most bytes of a view, VIEW or WHOLE_FILE.
    explicit FileMapping(File& file, std::size_t view_limit = VIEW) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    // The next view of the file's bytes, the one before unmapped; empty once the bytes that
    // the file held when it was mapped are viewed, or if a view cannot be made. The file is
    // then positioned after the bytes viewed, so that File::read reads on from there.
    std::span<const char> next() noexcept;

  private:
    void unmap() noexcept;
    // The size of the next view.
    std::size_t next_view_size() const noexcept {
        return static_cast<std::size_t>(std::min<std::uint64_t>(view_limit_, size_ - offset_));
    }
    // The bytes to view of a file of `size` bytes: none when one view must hold them and
    // cannot.
    std::uint64_t viewable(std::uint64_t size) const noexcept {
        return view_limit_ == WHOLE_FILE && size > SIZE_MAX ? 0 : size;
    }

    File& file_;
    std::size_t view_limit_;
    std::uint64_t size_ = 0;    // the bytes to view, 0 if the file is not mapped
    std::uint64_t offset_ = 0;  // where the next view starts
#if defined(_WIN32)
    void* mapping_ = nullptr;  // the file mapping object
#endif
    void* view_ = nullptr;
    std::size_t view_size_ = 0;
};

// The line (with its line end) written on standard error should another program cut short a
// file while a view of it is mapped, and the reader touch a byte that the file no longer
// holds: the process then ends at once with status 1, the view's bytes being no longer the
// file's, and removes first the file that remove_on_interrupt names. Without it that touch
// ends the process on POSIX by SIGBUS, as for any reader of mapped files. Set before the views
// are made; Windows refuses to cut a mapped file, and keeps nothing here.
void set_cut_short_notice(std::string_view line);

// How a created file takes the line feeds written to it.
enum class LineEnds {
    platform,    // text mode: on Windows each line feed is written as CR LF
    as_written,  // binary: the bytes as they are, on every system
};

// Creates `name` (UTF-8) for writing, or empties it if it exists.
Opened create_output(const char* name, LineEnds line_ends = LineEnds::platform);

// Whether `name` names the file that `file` has open (the same device or volume and the same
// file number), also through another name or a link. False if `name` does not exist.
bool is_same_file(const File& file, const char* name);

// Whether `file` is a pipe or a FIFO (a named pipe on Windows).
bool is_pipe(const File& file) noexcept;

// Memory for a store: `count` doubles, all 0.0, taken straight from the system, so that the
// unused part of a store costs address space rather than memory. Throws std::bad_alloc.
struct ZeroFree {
    std::size_t bytes = 0;
    void operator()(double* p) const noexcept;
};
using ZeroArray = std::unique_ptr<double[], ZeroFree>;
ZeroArray allocate_zeroed(std::size_t count);

// Sets up the process for a run whose output must survive a broken or closed console: a
// broken pipe, and on POSIX a write past the file-size limit, become a failed write instead of
// ending the process, and standard input, output and error that are closed get the null
// device, so that no file opened later takes their place. Returns the error that writes to a
// closed standard output meet, or 0; called again, the same.
ErrorCode prepare_process() noexcept;

// Writes `text` to standard output, in text mode, unbuffered: it shows at once. A standard
// output that was closed when the process was prepared fails every write.
ErrorCode write_standard_output(std::string_view text) noexcept;
// Writes `bytes` to standard output as they are, also on Windows (no CR added), for data that
// must be the same bytes on every system.
ErrorCode write_standard_output_bytes(std::string_view bytes) noexcept;
// Closes standard output at the end of the run: 0, or the error that the system reports only
// there (a file on a network or a full disk that took the writes before). Nothing may be
// written to it after.
ErrorCode close_standard_output() noexcept;
// Writes `text` to standard error, in text mode; a failure is ignored.
void write_standard_error(std::string_view text) noexcept;

// What an error means for the user, for the advice that goes with it.
enum class ErrorKind : std::uint8_t {
    other,
    access,       // refused: permissions, a read-only file or file system, a file held open
    no_space,     // the disk or the user's quota is full
    too_large,    // a file-size limit, or a file system's largest file
    closed,       // the handle is closed (a standard output closed by the caller)
    broken_pipe,  // the program reading the pipe has ended
};
ErrorKind error_kind(ErrorCode error) noexcept;

// Reads the input file name from standard input (see detail::NameReader in word.hpp): the
// text between quotes when it begins with a quote that closes on its line, else one word as
// "%s" reads it, whose ending whitespace and the rest of the line are left unread. Nothing if
// the input ends before a name. On Windows the name is returned in UTF-8, also when it was
// typed at the console or comes from a UTF-16 file; a UTF-8 byte order mark at the start of
// the input is no part of it.
std::optional<TypedName> read_name() noexcept;

// The rest of the line after a name that read_name() returned without it: read now, up to the
// line feed (at most detail::LineRest::MAX_REST characters). On Windows' console, where the
// line was read whole, it is the part read_name() set aside.
std::string read_rest_of_name_line() noexcept;

// One key press at the terminal or console itself, never read from standard input. Made
// before the prompt is shown: from then on, keys pressed earlier are discarded and the
// console is set to give each key at once, without echo; it is set back when the wait
// object is dropped (or the process is ended by a signal or the console's closing). There is
// nothing to wait for, and wait() returns at once, unless standard output goes to that
// terminal or console and the process has it in the foreground: when standard output is
// redirected nobody sees the prompt.
class KeyWait {
  public:
    KeyWait() noexcept;
    ~KeyWait();
    KeyWait(const KeyWait&) = delete;
    KeyWait& operator=(const KeyWait&) = delete;

    // Waits for a key that gives a character or is a function, cursor or editing key;
    // modifier keys alone do not end the wait. Ctrl-C is such a key here.
    void wait() noexcept;

  private:
    bool active_ = false;
};

// ---- Outputs written whole: every file that the programs write for the user (not
// morvel.out, which is emptied at the start) appears complete or not at all. ----

// Where writing an output failed, so that the message can say what is left and what to do.
enum class OutputStep : std::uint8_t {
    name,    // the name: no file (NOT_A_FILE), or a file the user may not write (read-only, or
             // on Windows held open by another program); nothing was created
    folder,  // no file could be created beside it: the folder takes no new file
    write,   // writing the bytes, or making them whole on disk; the name keeps what it held
    rename,  // the bytes were whole, but could not take the name, which keeps what it held
};

struct OutputError {
    ErrorCode error = 0;  // 0: no failure
    OutputStep step = OutputStep::name;
};

// An output file written beside its final name and put in its place in one step, as an
// editor's or a database's atomic save: an existing file that the user may not write is
// refused before anything is created, as cp refuses it (root may write any; on Windows a
// read-only file, or one that another program holds open without letting it be replaced); the
// file beside has a name of its own in the process and is readable by its owner alone until
// it is whole; it then gets the mode of the file it replaces (or what a new file gets); a name
// that is a symbolic link has its target replaced (the link stays); the bytes are on disk
// before the rename and the rename is on disk after it (where the system allows). Until then
// the file beside is removed when the object is dropped, and when the process is ended by a
// signal (POSIX; SIGXFSZ is ignored, so that a write past the file-size limit fails with EFBIG
// instead) or by Ctrl-C, Ctrl-Break or the closing of its console (Windows): exactly the files
// beside of the process, no other file. A reader of the name finds the old file or the new
// one, never a part.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Prepares to write `name` (UTF-8), its line feeds as `line_ends` says: checks the name
    // and creates the file beside it.
    OutputError open(const std::string& name, LineEnds line_ends);
    // Whether the name held a file when it was opened, which a failure leaves as it was.
    bool replaces() const noexcept { return replaces_; }
    // Writes all of `bytes`. After a failure nothing more is written and the error stays.
    ErrorCode write(std::string_view bytes) noexcept;

    // Gives the file its final mode, makes the bytes whole on disk and closes the file: 0, or
    // the error of a write before or of this. A program with several outputs finishes them
    // all before it commits any.
    ErrorCode finish();

    // Finishes the file, then puts it in place; on failure the file beside is removed and the
    // name keeps what it held.
    OutputError commit();
    // Removes the file beside, if it is there.
    void discard() noexcept;

  private:
    File file_;
    std::string beside_;  // the file being written, empty when there is none
    std::string target_;  // the file it replaces: the name, or the target of its link
    std::optional<std::uint32_t> mode_;  // the replaced file's permissions (POSIX)
    bool replaces_ = false;
    ErrorCode error_ = 0;
    std::uint64_t written_ = 0;  // bytes given to write
    std::uint64_t started_ = 0;  // of those, the bytes whose writing to the disk has started
};

// Whether two names that outputs are given would write the same file (through a link, another
// spelling of its folder, or, on Windows, other letter case), also while neither exists.
bool same_output(const std::string& a, const std::string& b);

// A file's size and last modification, to tell whether it was written meanwhile.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's unit (nanoseconds, or 100 ns on Windows)
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp(const File& file) noexcept;

// For the tests of a program that reads a file twice: when the environment variable `name`
// names a FIFO, waits until a writer has opened it and closed it again (POSIX; nothing on
// Windows). The test then acts between the two readings without timing anything.
void wait_at_test_gate(const char* name) noexcept;

namespace detail {

// The file that an output named `name` replaces.
struct Target {
    std::string path;  // the name itself, or the final target of the link it is
    bool exists = false;
    std::optional<std::uint32_t> mode;  // the permissions of the file there (POSIX)
    ErrorCode error = 0;  // NOT_A_FILE for a folder, a device, a FIFO or a dangling link; the
                          // reason the user may not write the file there; or why the name
                          // could not be looked at
};
Target output_target(const std::string& name);

struct Created {
    File file;
    std::string name;
    ErrorCode error = 0;
};

// Creates a new, empty file in the folder of `final_name`, readable by its owner alone (POSIX,
// until set_mode), under a name that no other output of the process had and no file there
// has; named to remove_on_interrupt in the same step, so that no signal or Ctrl-C finds it
// there unnamed, and none removes a file of that name that is not the process's own.
Created create_beside(const std::string& final_name, LineEnds line_ends);

// Gives `file` the permissions `mode`, or those of a new file (POSIX; nothing on Windows).
ErrorCode set_mode(const File& file, std::optional<std::uint32_t> mode) noexcept;

// Starts writing bytes `from` to `to` of `file` to the disk and returns without waiting for
// them, so that the disk works while the program goes on and sync finds little left (Linux;
// nothing elsewhere). A hint: what fails there, sync reports.
void start_writeback(const File& file, std::uint64_t from, std::uint64_t to) noexcept;

// Writes the file's bytes through to the disk.
ErrorCode sync(const File& file) noexcept;

// Writes the folder of `name` through to the disk where the system allows it; a failure there
// is not reported (the rename is done and the file whole).
void sync_folder_of(const std::string& name) noexcept;

// Renames the file beside, `beside`, to `target` in one step, replacing the file there, and
// ends its naming to remove_on_interrupt in the same step. On failure it stays named.
ErrorCode put_in_place(const std::string& beside, const std::string& target);

// Removes the file beside, `beside` (closed on Windows), and ends its naming to
// remove_on_interrupt in the same step.
void remove_beside(const std::string& beside) noexcept;

}  // namespace detail

// While `name` is held, a process ended by Ctrl-C, Ctrl-Break, the closing of its console or
// window, or (POSIX) a signal whose default action ends it or a file cut short under a view
// (see set_cut_short_notice) removes the file of that name first. At most four at once; on
// Windows the file must be open with delete sharing (create_beside opens it so).
void remove_on_interrupt(const std::string& name);
// Ends what one remove_on_interrupt(name) began.
void keep_on_interrupt(const std::string& name) noexcept;

// ---- Where the program runs. ----

// Whether the program has a console (Windows) or terminal (POSIX) of its own, opened for it
// alone, as a double-click on Windows or a desktop launcher opens one, and standard input
// and output are that console: it closes when the program ends, and nobody who started the
// program from a command line reads it. On Windows no other process shares the console; on
// POSIX the program leads the session of its controlling terminal.
bool has_own_console() noexcept;

// Whether `file` is a character device: the null device, the console or terminal, a serial
// line.
bool is_device(const File& file) noexcept;

// The path (UTF-8) of the program `program` in the folder of the running one, for commands
// that name it: on Windows, where the programs are unpacked anywhere and the search path
// rarely holds their folder, that folder, `program` and ".exe". Empty where commands name the
// programs alone, the search path finding them (POSIX), or where the folder cannot be had.
std::string program_beside(std::string_view program);

// The working folder, where a name without a folder is created (UTF-8); empty if it cannot
// be had.
std::string working_folder();

}  // namespace morvel::os
