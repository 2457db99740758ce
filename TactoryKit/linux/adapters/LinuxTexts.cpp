/*
 * Builds the sentences that tell a user why an accessibility call or a window lookup failed on the
 * Linux desktop, beside a few fixed phrases. A failed call becomes one sentence from two halves:
 * the attempted operation, with its AX name turned into plain words, and the reason drawn from the
 * error code. A missing window gets one sentence for its problem and, where raising the window
 * could help, a hint on how to allow that. Nothing is stored between calls, so the texts depend
 * only on the arguments and on AtspiBus::callTimeout.
 */
#include "LinuxTexts.h"

#include <algorithm>
#include <vector>

#include "AtspiBus.h"

namespace tactory {
namespace {

// Cuts to tenths instead of rounding and drops a zero tenth: 1500 ms gives "1.5 s", 1990 ms gives
// "1.9 s", and both 1000 ms and 1050 ms give "1 s".
std::string seconds(std::chrono::milliseconds duration) {
    auto whole = duration.count() / 1000;
    auto tenths = (duration.count() % 1000) / 100;
    return std::to_string(whole) + (tenths ? "." + std::to_string(tenths) : "") + " s";
}

// What an AT-SPI answer means, in the words of the Linux desktop.
std::string reason(AXError error) {
    // Each answer is a clause without capital or full stop, because accessibilityCallFailed puts
    // it after a colon. Codes without a case of their own share the general wording at the end.
    switch (error) {
        case AXError::cannotComplete:
            return "the app did not answer within " + seconds(AtspiBus::callTimeout);
        case AXError::invalidUIElement:
            return "the element is gone from the app's accessibility tree";
        case AXError::illegalArgument:
            return "the app refused the value";
        case AXError::attributeUnsupported:
            return "the element has no such property";
        case AXError::actionUnsupported:
            return "the element has no such action";
        case AXError::notImplemented:
            return "the app's toolkit does not implement it";
        case AXError::apiDisabled:
            return "the desktop's accessibility service is off";
        case AXError::noValue:
            return "the element has no value";
        default:
            return "the app answered with an error";
    }
}

}  // namespace

std::string plainAccessibilityWords(std::string_view name) {
    // A bare "AX" keeps its letters, since removing the prefix would leave no name to show.
    if (name.size() > 2 && name.substr(0, 2) == "AX") name.remove_prefix(2);
    auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    // Words start at a capital after a small letter ("ScrollDown") and at the last capital of a run
    // that a small letter follows ("URLField"); words in capitals keep them.
    std::vector<std::string> words(1);
    // The list begins with one empty word, so words.back() is valid from the first character and a
    // capital at index 0 opens no second word. An empty name leaves that single empty word and
    // yields an empty text.
    for (size_t i = 0; i < name.size(); ++i) {
        bool starts = i > 0 && isUpper(name[i]) &&
                      (isLower(name[i - 1]) || (isUpper(name[i - 1]) && i + 1 < name.size() && isLower(name[i + 1])));
        if (starts) words.emplace_back();
        words.back() += name[i];
    }
    std::string text;
    for (auto& word : words) {
        // Only runs of two or more capitals count as an acronym, so "AXURLField" becomes "URL
        // field", while a lone "A" is made small like any other first letter. The test covers
        // ASCII letters only, so a word holding a digit is not an acronym.
        bool acronym = word.size() > 1 && std::all_of(word.begin(), word.end(), isUpper);
        if (!acronym && !word.empty() && isUpper(word[0])) word[0] = static_cast<char>(word[0] - 'A' + 'a');
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

std::string LinuxTexts::accessibilityCallFailed(AccessibilityCall call, std::string_view name, AXError error) const {
    std::string what;
    switch (call) {
        case AccessibilityCall::performAction:
            // An empty name means the caller has none to show, and each case then falls back to a
            // general noun.
            what = name.empty() ? "The element's action" : "The action \"" + plainAccessibilityWords(name) + "\"";
            break;
        case AccessibilityCall::setAttributeValue:
            what = name.empty() ? "Setting the element's value" : "Setting the " + plainAccessibilityWords(name);
            break;
        case AccessibilityCall::isAttributeSettable:
            what = "Asking whether the " + (name.empty() ? std::string("value") : plainAccessibilityWords(name)) +
                   " can be set";
            break;
    }
    return what + " failed through the accessibility bus: " + reason(error);
}

std::string LinuxTexts::windowUnavailable(const WindowProblemReport& report) const {
    const std::string& app = report.appName;
    std::string text;
    switch (report.problem) {
        case WindowProblem::noWindow:
            text = app + " shows no window that its accessibility tree lists";
            break;
        case WindowProblem::onlyMinimised:
            text = "every window of " + app + " is minimised";
            break;
        case WindowProblem::notAnswering:
            text = "the window of " + app + " could not be read: the app did not answer within " +
                   seconds(AtspiBus::callTimeout) + " (it may be busy or stopped)";
            break;
        case WindowProblem::unlistedWindows:
            text = "the window of " + app + " could not be read: its accessibility tree lists none of the windows it "
                   "shows (a modal dialog may be holding it)";
            break;
        case WindowProblem::noAccessibilityTree:
            text = app + " is not registered on the desktop's accessibility bus, so it has no accessibility tree";
            break;
        case WindowProblem::notCaptured:
            text = "the window of " + app + " is not on screen";
            break;
    }
    // Some of the sentences begin with a small letter or with the app's own name, so the first
    // letter is raised here for all of them: "gedit shows no window" becomes "Gedit shows no
    // window". Other first bytes, such as those of a UTF-8 letter, stay as they are.
    text[0] = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
    text += ".";
    // Bringing a window forward cannot make a silent app answer, nor put an app on the
    // accessibility bus, so those two problems get no hint. The other problems get it only while
    // recovery is not allowed, as the hint explains how to allow it.
    bool activationWouldHelp = report.problem != WindowProblem::notAnswering &&
                               report.problem != WindowProblem::noAccessibilityTree;
    if (!report.recoveryAllowed && activationWouldHelp) {
        text += " Tactory does not raise or activate another app's window on its own; show the window, or set "
                "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 to let it bring the window forward.";
    }
    return text;
}

std::string LinuxTexts::noAccessibilityTreeNote(const std::string& appName) const {
    return appName + " exposes no accessibility tree: it is not registered on the desktop's accessibility bus (Tk "
                     "apps and many games never are), so its elements cannot be listed or addressed by index. " +
           whatStillWorks;
}

std::string LinuxTexts::drivenAppsPhrase() const { return "the apps of this Linux desktop"; }

std::string LinuxTexts::scriptingToAvoid() const { return "scripts or command-line input tools"; }

std::string LinuxTexts::skyClickDescription() const {
    return "sky_click needs a private window-server interface that this desktop does not have.";
}

std::string LinuxTexts::agentBundleNotFound() const {
    return "Unable to locate Tactory.app, whose app agent serves this session; set TACTORY_DISABLE_APP_AGENT_PROXY=1 "
           "to run in this process.";
}

std::string LinuxTexts::pointerOnlyDragSessions() const {
    return "drag sessions of the window manager and the toolkits such as window moves, text selection, or "
           "file-manager drag-and-drop";
}

}  // namespace tactory
