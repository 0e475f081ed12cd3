#include "app/Platform/SystemLog.hpp"

#include "Model/AppIdentity.hpp"

#include <syslog.h>

#include <mutex>

namespace qg {

void SystemLog::picker(const std::string& message) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(AppIdentity::bundleID, LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "picker: %s", message.c_str());
}

}  // namespace qg
