/*
 * Pairs the document's file with the stamp of the version last read or written here, which
 * changedOnDisk() compares with the stamp the file has now.
 */
#include "Support/DocumentFile.hpp"

namespace qg {

DocumentFile::DocumentFile(std::filesystem::path file, size_t maxBytes)
    : file_(std::move(file)), maxBytes_(maxBytes), seen_(AtomicFile::stamp(file_) ? Seen::unknown : Seen::nothing) {}

std::optional<std::string> DocumentFile::read() {
    // Reset first, so that a read that throws leaves the file counted as unseen.
    seen_ = Seen::unknown;
    auto contents = AtomicFile::readStamped(file_, maxBytes_);
    if (!contents) {
        seen_ = Seen::nothing;
        return std::nullopt;
    }
    seen_ = Seen::stamped;
    stamp_ = contents->stamp;
    return std::move(contents->text);
}

bool DocumentFile::changedOnDisk() const {
    auto now = AtomicFile::stamp(file_);
    if (!now) return false;
    // After Seen::nothing, a file that has appeared counts as changed whatever its stamp.
    return !(seen_ == Seen::stamped && *now == stamp_);
}

void DocumentFile::write(std::string_view contents) {
    stamp_ = AtomicFile::write(file_, contents);
    seen_ = Seen::stamped;
}

std::optional<std::filesystem::path> DocumentFile::setAside() {
    auto aside = AtomicFile::setAside(file_);
    seen_ = Seen::nothing;
    return aside;
}

}  // namespace qg
