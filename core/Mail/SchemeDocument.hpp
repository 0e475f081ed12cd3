#pragma once

#include "Support/DocumentStore.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace qg {

// A small document of ours that keeps nothing in memory: every use reads the file
// again and every change rewrites it whole. A file that does not read as such a
// document loads as the empty document with its problem, and is set aside
// ("NAME.corrupt") before the next write, never overwritten.
template <class Document>
class SchemeDocument {
  public:
    using Codec = typename DocumentStore<Document>::Codec;
    using SetAside = typename DocumentStore<Document>::SetAside;

    struct Loaded {
        Document document;
        // Why the file could not be read or decoded; the document is then empty.
        std::optional<std::string> problem;
    };

    SchemeDocument(std::filesystem::path file, Codec codec) : file_(std::move(file)), codec_(std::move(codec)) {}

    const std::filesystem::path& file() const { return file_; }

    // The document the file holds; empty when there is none. Never throws.
    Loaded load() const {
        DocumentStore<Document> store(file_, codec_);
        try {
            return {store.load(), std::nullopt};
        } catch (const std::exception& error) {
            return {Document{}, std::string(error.what())};
        }
    }
    // Applies `change` to the document the file holds now (empty when it has none or
    // does not read, in which case it is set aside first) and writes the result.
    // Returns where a file that did not read was set aside. Throws FileError.
    std::optional<SetAside> update(const std::function<void(Document&)>& change) const {
        DocumentStore<Document> store(file_, codec_);
        auto saved = store.save([&](const Document& current) {
            Document next = current;
            change(next);
            return next;
        });
        return saved.setAside;
    }

  private:
    std::filesystem::path file_;
    Codec codec_;
};

}  // namespace qg
