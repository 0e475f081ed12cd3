#pragma once

#include "Popularity/PopularityStore.hpp"
#include "Support/HTTPGet.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qg {

// Why a refresh of the popularity list failed. The text is the case's name, with the
// number in parentheses for `http` and `unzip` ("http(404)"), or the download's own
// description for `download`.
class PopularityError : public std::runtime_error {
  public:
    enum class Kind { http, unzip, emptyList, download, archiveTooLarge, listTooLarge };

    static PopularityError http(long status);
    static PopularityError unzip(int status);
    static PopularityError emptyList();
    static PopularityError download(const std::string& description);
    static PopularityError archiveTooLarge();
    static PopularityError listTooLarge();

    Kind kind() const { return kind_; }
    long long number() const { return number_; }

  private:
    PopularityError(Kind kind, long long number, const std::string& text)
        : std::runtime_error(text), kind_(kind), number_(number) {}
    Kind kind_;
    long long number_;
};

// Keeps the store file current: downloads the zip archive of the list, extracts its
// first member with unzip, compacts it and replaces the file whole. Calls may run at
// once (a forced refresh does not wait for a running one); each writes atomically.
class PopularityUpdater {
  public:
    // The list's address; the only place it is named.
    static constexpr const char* listURL = "https://tranco-list.eu/top-1m.csv.zip";

    struct Source {
        std::string url = listURL;
        HTTPGet::Configuration network;
        std::filesystem::path unzip = "/usr/bin/unzip";
        size_t maxArchiveBytes = size_t(64) << 20;
        size_t maxListBytes = size_t(256) << 20;
    };

    explicit PopularityUpdater(PopularityStore store);
    PopularityUpdater(PopularityStore store, Source source);

    const PopularityStore& store() const { return store_; }
    bool running() const { return running_.load() > 0; }

    // Downloads and replaces the store file. Throws PopularityError, or FileError when
    // the file cannot be written; the old file stays as it was on any failure.
    void refresh();
    // Refreshes when the file is missing or older than `maxAge` and no refresh runs;
    // whether it refreshed. Throws what `refresh` throws.
    bool refreshIfStale(std::chrono::seconds maxAge);

    // The bytes of the archive's first member, at most `maxBytes` of them.
    // Throws PopularityError (`unzip` with the exit status, `listTooLarge`).
    static std::string unzipFirstEntry(const std::filesystem::path& archive, const std::filesystem::path& unzip,
                                       size_t maxBytes);

  private:
    PopularityStore store_;
    Source source_;
    std::atomic<int> running_{0};
};

}  // namespace qg
