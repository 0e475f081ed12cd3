#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

// A file of ours that grows by lines appended at its end (the inbox, the decision log's
// journal and its note of openings), kept open between appends. It is never written
// through a symbolic link: what is found at its name and is not a regular file (a symbolic
// link, wherever it leads; a named pipe, a device, a socket, a folder) holds nothing of
// ours, and is set aside as it is ("NAME.corrupt", AtomicFile::setAside with
// Links::refuse: a link stays a link, what it leads to stays as it is) for a regular file
// (0600) that holds what the owner says the whole file holds; the owner is told what was
// set aside. Opening never waits (a named pipe in the file's place never blocks). A last
// line cut short (by a write that was stopped) is ended before the next line, so that
// each line stands alone.
//
// The file stays open until it is written anew or removed through this object, so a line
// costs one write (and a look at the open file: one removed or replaced by another program
// meanwhile is written anew, as the file open no longer holds what the name leads to). Calls may come from any thread;
// each is done under the object's own lock.
class AppendFile {
  public:
    // The whole text the file is to hold, the lines being appended included: asked for
    // when the file has to be written anew. An empty function: the owner cannot say,
    // and finding no file to append to is an error.
    using Whole = std::function<std::string()>;

    // Told, in words naming both, what was set aside from the file's name (called with the
    // object's lock held, from the call that found it).
    using SetAside = std::function<void(const std::string& said)>;

    explicit AppendFile(std::filesystem::path file, SetAside told = {});
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    const std::filesystem::path& path() const { return file_; }

    // Appends `lines`. With `durably` it returns once they are on disk (with the file's
    // folder when the file is new); without, they outlive a killed program but not always
    // a machine that stops. In place of a file to append to, writes the file anew with
    // `whole()`. Throws FileError; lines written in part are taken back, or else the
    // next append writes the file anew.
    void append(std::string_view lines, bool durably, const Whole& whole);
    // Writes the file anew with `contents` (AtomicFile::write; with `durably` its folder
    // is flushed too). `finish` (when given) is called, with the object's lock held, right
    // before the new file takes the name: what it returns is added without waiting for the
    // disk. An append meanwhile waits for that moment only, not for the disk. Throws FileError.
    void write(std::string_view contents, bool durably, const std::function<std::string()>& finish = {});
    // Empties the file, keeping it (the next line needs no new file). Nothing when there is
    // none. Throws FileError.
    void empty();
    // Removes the file. Throws FileError (not when there is none).
    void remove();
    // Closes the file; the next append opens it again.
    void close();
    // Sets aside what is at the file's name and is not a regular file (see above), so that a
    // file can be made there. What was set aside, in words (the owner is not told of it
    // then); nothing when there is a regular file or nothing. Throws FileError when it is
    // there but cannot be set aside.
    std::optional<std::string> setAsideWhatIsNoFile();

  private:
    // Opens the file at the name for appending; false when there is no regular file there
    // (what is there instead is set aside).
    bool openLocked();
    // setAsideWhatIsNoFile with the lock held; `tell`: the owner is told of it. A failure
    // is told too, and left to the write that follows.
    std::optional<std::string> setAsideLocked(bool tell);
    void closeLocked();
    // Whether the file open still has a name (it was not removed, nor replaced by a rename).
    bool stillThereLocked() const;
    void writeWholeLocked(const std::string& contents, bool durably);
    void syncFolder() const;

    std::filesystem::path file_;
    SetAside told_;
    std::mutex mutex_;
    int fd_ = -1;
    off_t size_ = 0;  // of the open file, as far as this object wrote it
    // The file's last line lacks its end: the next append ends it first.
    bool cutShort_ = false;
    // A line was left written in part: the file is written anew with the next append.
    bool spoiled_ = false;
};

}  // namespace qg
