#pragma once

#include "OpenTabs/DevToolsSession.hpp"
#include "OpenTabs/DevToolsWindows.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace qgbench {

// Gives the browser on the DevTools port `windows` new windows of `tabs` blank pages each
// (their addresses tell them apart), and closes the pages it had before.
inline void openWindows(int port, int windows, int tabs, std::chrono::seconds limit) {
    auto session = qg::CDP::Session::open({.port = port}, qg::CDP::deadlineAfter(limit));
    std::vector<std::string> first;
    for (const auto& target : qg::CDP::pages(session.call("Target.getTargets"))) first.push_back(target.targetId);
    for (int w = 0; w < windows; ++w) {
        const std::string prefix = "about:blank#w" + std::to_string(w) + "-t";
        session.call("Target.createTarget", {{"url", prefix + "0"}, {"newWindow", true}});
        for (int t = 1; t < tabs; ++t) session.call("Target.createTarget", {{"url", prefix + std::to_string(t)}});
    }
    for (const auto& id : first) session.call("Target.closeTarget", {{"targetId", id}});
}

}  // namespace qgbench
