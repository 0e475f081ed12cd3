#pragma once

#include <stdexcept>
#include <string>

namespace qg {

// A browser database that could not be opened, copied or read; the text names the
// database file (never our private copy of it) and what went wrong.
class SQLiteError : public std::runtime_error {
  public:
    // `code` is SQLite's result code, 0 for a failure outside SQLite (a copy, a missing file).
    explicit SQLiteError(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }
    // The database was changed under us while it was read (SQLITE_CORRUPT, SQLITE_BUSY);
    // a private copy may read cleanly.
    bool worthACopy() const;

  private:
    int code_;
};

}  // namespace qg
