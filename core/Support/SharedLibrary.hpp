#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qg {

// A library that could not be opened, or lacks a function asked for. The message
// names the library and says why, for the caller's own failure text.
class SharedLibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One opened shared library (never closed again) and lookups of its functions.
class SharedLibrary {
  public:
    // Opens `soname` with all its symbols bound now; `kind` says what it is for in an
    // error ("The network library"). Throws SharedLibraryError.
    SharedLibrary(std::string soname, std::string kind);

    // Sets `function` to the library's function `name`; throws SharedLibraryError when
    // the library has none.
    template <class Function>
    void bind(Function*& function, const char* name) const {
        function = reinterpret_cast<Function*>(address(name));
    }

    const std::string& soname() const { return soname_; }

  private:
    void* address(const char* name) const;
    [[noreturn]] void fail(const std::string& reason) const;

    void* handle_ = nullptr;
    std::string soname_;
    std::string kind_;
};

// A table of a library's functions, filled the first time it is asked for, so that a
// library only some features use is not loaded with the program. Safe to call from
// any thread; the table, once loaded, stays valid for the life of the process. A load
// that fails throws SharedLibraryError and is tried again on the next call.
template <class Functions>
class LazyLibrary {
  public:
    // `bind` fills the table from the opened library (and may start the library up).
    using Binder = void (*)(const SharedLibrary&, Functions&);

    LazyLibrary(std::string soname, std::string kind, Binder bind)
        : defaultSoname_(soname), soname_(std::move(soname)), kind_(std::move(kind)), bind_(bind) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    const Functions& get() {
        if (const Functions* functions = current_.load(std::memory_order_acquire)) return *functions;
        std::lock_guard lock(mutex_);
        if (const Functions* functions = current_.load(std::memory_order_relaxed)) return *functions;
        SharedLibrary library(soname_, kind_);
        auto table = std::make_unique<Functions>();
        bind_(library, *table);
        current_.store(table.get(), std::memory_order_release);
        loaded_.push_back(std::move(table));
        return *loaded_.back();
    }

    // The same without an exception: null, with the reason in `error`.
    const Functions* tryGet(std::string& error) {
        try {
            return &get();
        } catch (const SharedLibraryError& failure) {
            error = failure.what();
            return nullptr;
        }
    }

    // Loads another file from the next call on (tests: a missing one, to see the
    // callers' failures); tables handed out before stay valid.
    void useLibrary(std::string soname) {
        std::lock_guard lock(mutex_);
        soname_ = std::move(soname);
        current_.store(nullptr, std::memory_order_release);
    }
    const std::string& defaultSoname() const { return defaultSoname_; }

  private:
    const std::string defaultSoname_;
    std::mutex mutex_;
    std::string soname_;
    std::string kind_;
    Binder bind_;
    std::atomic<const Functions*> current_{nullptr};
    std::vector<std::unique_ptr<const Functions>> loaded_;
};

}  // namespace qg
