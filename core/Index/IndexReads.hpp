#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace qg {

// What the index builds of one process read from each browser database, kept for the
// next build while the database and its side files stay as they were (the same file,
// size and times) and the build asks for no earlier history: a refresh reads again only
// the databases that changed. A build holds it while it runs, so builds that share it
// run one after the other.
class IndexReads {
  public:
    IndexReads();
    ~IndexReads();
    IndexReads(const IndexReads&) = delete;
    IndexReads& operator=(const IndexReads&) = delete;

    // How many databases the builds with it have read (those taken as kept not counted),
    // failed reads included.
    size_t databasesRead() const;

  private:
    friend struct IndexBuilder;
    struct Kept;
    mutable std::mutex mutex_;
    std::unique_ptr<Kept> kept_;
};

}  // namespace qg
