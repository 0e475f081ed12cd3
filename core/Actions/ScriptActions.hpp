#pragma once

#include "Actions/TargetEntity.hpp"
#include "Model/AppIdentity.hpp"
#include "Model/URL.hpp"
#include "Support/EnumText.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Why an action for scripts refused to run.
enum class ActionFailure { notReady, notAWebLink, tooLong, unknownBrowser };

namespace ActionFailures {
// The names of the failures as the D-Bus errors end ("com.k7w.quillgate.Error.NotReady").
inline constexpr auto names = enumText<ActionFailure>({{ActionFailure::notReady, "NotReady"},
                                                       {ActionFailure::notAWebLink, "NotAWebLink"},
                                                       {ActionFailure::tooLong, "TooLong"},
                                                       {ActionFailure::unknownBrowser, "UnknownBrowser"}});
inline std::string_view name(ActionFailure value) { return names.text(value); }
// The text the user reads ("QuillGate is still starting. Try again.").
std::string text(ActionFailure failure);
}  // namespace ActionFailures

class ActionError : public std::runtime_error {
  public:
    explicit ActionError(ActionFailure failure) : std::runtime_error(ActionFailures::text(failure)), failure(failure) {}
    ActionFailure failure;
};

// The checks the actions for scripts make of their input, and the one action that
// needs no running model. Each throws ActionError.
namespace ScriptActions {

// The source recorded for links opened by an action (`quillgate action ...`).
inline constexpr const char* source = AppIdentity::actionSource;

// The longest link taken, in bytes: what a program can be given as one argument on
// its command line, less the argument's end.
inline constexpr size_t maxLinkBytes = 131071;

// Links are read as a link handed to the application is (URL::parseLenient): a blank, a
// stray "%", a tab or blanks around it do not make it no link.
// The http and https links among the texts, in order; the others are dropped.
// Throws tooLong, before anything is read, when one is longer than maxLinkBytes, and
// notAWebLink when none is left.
std::vector<URL> webLinks(const std::vector<std::string>& texts);
// The link when it is an http or https link; throws tooLong or notAWebLink otherwise.
URL webLink(std::string_view text);
// The target of an entity id, made private when asked (a private target stays private);
// throws unknownBrowser when the id does not decode.
BrowserTarget target(std::string_view id, bool privateWindow);
// The link without its tracking parameters, whatever the settings say; throws tooLong,
// or notAWebLink for text that is no link.
std::string removeTracking(std::string_view text);

}  // namespace ScriptActions
}  // namespace qg
