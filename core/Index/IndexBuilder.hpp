#pragma once

#include "Catalog/BrowserCatalog.hpp"
#include "Index/IndexProgress.hpp"
#include "Index/IndexReads.hpp"
#include "Index/SessionClassifier.hpp"
#include "Index/SignalIndex.hpp"
#include "Support/Time.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qg {

class PublicSuffixList;

// The parameters the signal index is built with (AppSettings::indexBuilder makes them),
// and the build.
struct IndexBuilder {
    // The list domains are grouped by; the process-wide list, which outlives every builder.
    const PublicSuffixList* psl = nullptr;
    SessionClassifier classifier;
    double historyWindow = 0;  // seconds of history taken into account

    // Reads the cookies and history of every Chromium-family and Firefox profile of the
    // catalog into a new index built at `now`. Never fails: a database that cannot be read becomes an issue, as
    // does a browser whose profile list could not be read. Each read is noted in
    // `progress` (when given) while it runs. With `reads`, a database unchanged since an
    // earlier build with them is not read again, and what this build read is kept there.
    SignalIndex build(const BrowserCatalog& catalog, Timestamp now,
                      const std::shared_ptr<IndexProgress>& progress = nullptr, IndexReads* reads = nullptr) const;

    // The folders whose changes call for a new index: each profile's data folder (and
    // the "Network" folder in it, where Chromium keeps its cookies); only folders that exist.
    std::vector<std::filesystem::path> watchedFolders(const BrowserCatalog& catalog) const;

    bool operator==(const IndexBuilder&) const = default;
};

}  // namespace qg
