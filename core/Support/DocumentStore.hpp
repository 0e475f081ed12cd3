#pragma once

#include "Support/DocumentFile.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qg {

// The one owner of a document file of ours ("rules.json", "settings.json") and of the
// copy in memory that every change starts from. One change at a time; the file is
// rewritten whole each time.
//
// Before every write, a file changed on disk since it was last read or written here
// (a hand edit while the program runs) is read again and the change is applied to
// what it holds now, so neither the edit nor the change is lost. A file that no longer
// reads as a document is set aside (AtomicFile::setAside: "NAME.corrupt",
// "NAME.corrupt.1", …) and never overwritten; the change then starts from the copy in
// memory, and the set-aside listener hears of it. A store made to refuse such writes
// leaves the file where it is and throws UnreadableDocument instead, until the file
// reads again.
class UnreadableDocument : public std::runtime_error {
  public:
    UnreadableDocument(std::filesystem::path file, const std::string& problem)
        : std::runtime_error(problem), file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

template <class Document>
class DocumentStore {
  public:
    // What a write does when the file on disk no longer reads as a document.
    enum class Unreadable { setAside, refuse };

    struct Codec {
        // Throws (DecodingError and the like) when the text is no such document.
        std::function<Document(std::string_view)> decode;
        std::function<std::string(const Document&)> encode;
        size_t maxBytes;
    };
    // A file that was set aside before a write.
    struct SetAside {
        std::filesystem::path file;
        std::filesystem::path copy;  // where it is now
        std::string problem;         // why it could not be read
    };
    using Change = std::function<Document(const Document&)>;
    struct Saved {
        Document document;
        std::optional<SetAside> setAside;
    };
    struct Applied {
        Document document;
        std::optional<std::string> saveError;
    };

    DocumentStore(std::filesystem::path file, Codec codec, Document initial = {},
                  Unreadable unreadable = Unreadable::setAside)
        : file_(std::move(file), codec.maxBytes), codec_(std::move(codec)), current_(std::move(initial)),
          unreadable_(unreadable) {}

    const std::filesystem::path& file() const { return file_.path(); }
    // Whether the file may hold something this store has not read or written (a hand
    // edit, or a version that did not read).
    bool changedOnDisk() const {
        std::lock_guard lock(mutex_);
        return file_.changedOnDisk();
    }
    Document current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }
    // Called after a write set a file aside, on the writer's thread.
    void setListener(std::function<void(const SetAside&)> listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    // Reads the file (no file: the empty document) and makes it the current document.
    // Throws FileError or the decoding error, with the current document kept.
    Document load() {
        std::lock_guard lock(mutex_);
        try {
            auto text = file_.read();
            current_ = text ? codec_.decode(*text) : Document{};
        } catch (...) {
            file_.distrust();
            throw;
        }
        return current_;
    }
    // Applies `change` and saves the result; the current document changes only when the
    // save succeeded. Throws FileError, UnreadableDocument (and whatever `change` throws)
    // with nothing changed.
    Saved save(const Change& change) {
        std::optional<SetAside> aside;
        Saved saved;
        try {
            std::lock_guard lock(mutex_);
            saved.document = change(baseLocked(aside));
            file_.write(codec_.encode(saved.document));
            current_ = saved.document;
        } catch (...) {
            tell(aside);  // the file was set aside all the same
            throw;
        }
        tell(aside);
        saved.setAside = std::move(aside);
        return saved;
    }
    Document modify(const Change& change) { return save(change).document; }
    // Applies `change` like `modify`, but the current document takes the result even when
    // it cannot be saved (the file keeps its old content until a later save). A store that
    // refuses to write over an unreadable file throws UnreadableDocument with nothing changed.
    Applied apply(const Change& change) {
        std::optional<SetAside> aside;
        Applied applied;
        {
            std::lock_guard lock(mutex_);
            const Document* from = &current_;
            Document fresh;
            try {
                fresh = baseLocked(aside);
                from = &fresh;
            } catch (const UnreadableDocument&) {
                throw;
            } catch (const std::exception& error) {
                applied.saveError = error.what();
            }
            applied.document = change(*from);
            current_ = applied.document;
            if (!applied.saveError) try {
                    file_.write(codec_.encode(applied.document));
                } catch (const std::exception& error) {
                    applied.saveError = error.what();
                }
        }
        tell(aside);
        return applied;
    }
    // Replaces the document with the given one and saves it.
    Document replace(const Document& document) {
        return modify([&](const Document&) { return document; });
    }
    // Takes a document read from the file by someone else without writing; the file is
    // read again before the next write.
    void adopt(Document document) {
        std::lock_guard lock(mutex_);
        current_ = std::move(document);
        file_.distrust();
    }

  private:
    // What the next change starts from: the file when it changed on disk and still
    // reads, else the copy in memory. A file that does not read is set aside first;
    // when that fails, FileError and nothing is written. A store that refuses throws
    // UnreadableDocument instead.
    Document baseLocked(std::optional<SetAside>& aside) {
        if (!file_.changedOnDisk()) return current_;
        std::string problem;
        try {
            auto text = file_.read();
            if (!text) return current_;  // gone meanwhile
            return codec_.decode(*text);
        } catch (const std::exception& error) {
            problem = error.what();
        }
        file_.distrust();
        if (unreadable_ == Unreadable::refuse) throw UnreadableDocument(file_.path(), problem);
        if (auto copy = file_.setAside()) aside = SetAside{file_.path(), *copy, problem};
        return current_;
    }
    void tell(const std::optional<SetAside>& aside) {
        if (!aside) return;
        std::function<void(const SetAside&)> listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (!listener) return;
        try {
            listener(*aside);
        } catch (...) {
            // A listener's failure is not the writer's.
        }
    }

    DocumentFile file_;
    Codec codec_;
    Document current_;
    Unreadable unreadable_;
    std::function<void(const SetAside&)> listener_;
    mutable std::mutex mutex_;
};

}  // namespace qg
