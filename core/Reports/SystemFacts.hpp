#pragma once

#include <string>
#include <string_view>

namespace qg {

// What a report says about the system: the operating system from os-release and
// the processor architecture this program was built for.
namespace SystemFacts {

// The operating system named by os-release text: PRETTY_NAME, else NAME and
// VERSION_ID (or VERSION), else "Linux". Values may be quoted.
std::string osName(std::string_view osRelease);
// The same for this system (/etc/os-release, else /usr/lib/os-release).
std::string currentOSName();
// "x86_64", "aarch64", … as the compiler targets.
std::string buildArchitecture();

}  // namespace SystemFacts
}  // namespace qg
