/*
 * No window is listed by script on Linux, so both functions report nothing.
 */
#include "OpenTabs/CollectorAssembly.hpp"

namespace qg::OpenWindowsCollector {

bool addScriptedWindows(Assembly&, const Application&) { return false; }

std::vector<OpenWindows::Window> scriptedWindows(const Raw&) { return {}; }

}  // namespace qg::OpenWindowsCollector
