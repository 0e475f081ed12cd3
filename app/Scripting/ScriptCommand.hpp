#pragma once

#include "Actions/ScriptCommandLine.hpp"
#include "Settings/QuillgatePaths.hpp"

namespace qg {

// `quillgate action …` and `quillgate focus …`: calls the running instance's script
// service on the session bus; the Focus verbs change settings.json themselves when no
// instance runs. Prints results on the output and failures on the error output.
namespace ScriptCommand {
// The exit status: 0 done, 1 the action failed, 2 bad usage.
int run(const ScriptCommandLine& line, const QuillgatePaths& paths);
}  // namespace ScriptCommand

}  // namespace qg
