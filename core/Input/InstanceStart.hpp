#pragma once

#include "Input/InstanceChannel.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qg::InstanceStart {

// Leaves the caller's session and terminal: the instance outlives the process group it
// was started in. The error output goes to `errorOutput` in the data folder `dataFolder`.
void detach(const std::filesystem::path& dataFolder, const std::filesystem::path& errorOutput);
// The launching process's side once it has started the instance `instance`: hands over
// the launch as any later launch does and gives the exit status, 0 once the instance
// has taken the links (or kept them in `inbox` before it stopped). Otherwise the
// reason and what the instance wrote to `errorOutput` go to the error output, and 1.
int handOverToNew(const InstanceChannel& channel, const ForwardedLaunch& launch, const std::filesystem::path& inbox,
                  const std::filesystem::path& errorOutput, pid_t instance);

// The channel's lock, held, and its listening socket, for an instance started by the
// process that took them: the new instance reads them from `handlesVariable`.
struct Handles {
    int lock = -1;
    int listener = -1;
};
inline constexpr const char* handlesVariable = "QUILLGATE_INSTANCE_HANDLES";
std::string handlesText(const Handles& handles);
// The handles `text` names, once each is what it should be: an open file of the channel's
// lock file that holds the lock, and a socket listening at the channel's path. They are
// closed when the process starts another program. Nothing, and `error` says why, otherwise.
std::optional<Handles> adopt(const InstanceChannel& channel, std::string_view text, std::string* error);

}  // namespace qg::InstanceStart
