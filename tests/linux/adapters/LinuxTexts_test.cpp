/*
 * Pins the wording that LinuxTexts gives to agents and users, and that the base class
 * PlatformTexts keeps its own. Some messages are compared whole; wider sweeps then run each listed
 * error and window problem through the same calls and only look for forbidden words. A reworded
 * message therefore has to be changed in the exact comparisons, while a new enum value joins the
 * sweeps only once it is added to the arrays below.
 */
#include "LinuxTexts.h"

#include <gtest/gtest.h>

#include "MCPServer.h"
#include "MCPToolDefinitions.h"

namespace tactory {
namespace {

// C++ cannot list an enum's values, so a new AXError goes unchecked until it is written here. The
// order does not matter.
const AXError everyError[] = {AXError::failure,           AXError::illegalArgument,       AXError::invalidUIElement,
                              AXError::invalidUIElementObserver, AXError::cannotComplete, AXError::attributeUnsupported,
                              AXError::actionUnsupported, AXError::notificationUnsupported, AXError::notImplemented,
                              AXError::notificationAlreadyRegistered, AXError::notificationNotRegistered,
                              AXError::apiDisabled,       AXError::noValue};
const WindowProblem everyProblem[] = {WindowProblem::noWindow,        WindowProblem::onlyMinimised,
                                      WindowProblem::notAnswering,    WindowProblem::unlistedWindows,
                                      WindowProblem::notCaptured,     WindowProblem::noAccessibilityTree};

// Words of another platform's machinery that a Linux message must never hold.
void expectLinuxWords(const std::string& text) {
    // These are case-sensitive substring searches. "-25" catches codes such as -25201 and -25204,
    // and "AX" would also hit a word like "MAX". "failed with" is the base class's phrase; the
    // Linux texts say "failed through".
    for (const char* word : {"AX", "Apple", "macOS", "-25", "-10005", "cgWindow", "failed with"}) {
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in: " << text;
    }
}

// Each message joins a subject, made from the call and the name, to a cause made from the error.
// An empty name gives a general subject such as "the element's value", and a given one is turned
// into plain words.
TEST(LinuxTexts, AccessibilityFailuresSayWhatHappenedInTheDesktopsTerms) {
    LinuxTexts texts;
    struct Case {
        AccessibilityCall call;
        const char* name;
        AXError error;
        const char* expected;
    } cases[] = {
        {AccessibilityCall::setAttributeValue, "", AXError::illegalArgument,
         "Setting the element's value failed through the accessibility bus: the app refused the value"},
        {AccessibilityCall::setAttributeValue, "AXSelectedChildren", AXError::cannotComplete,
         "Setting the selected children failed through the accessibility bus: the app did not answer within 1 s"},
        {AccessibilityCall::performAction, "AXScrollDownByPage", AXError::actionUnsupported,
         "The action \"scroll down by page\" failed through the accessibility bus: the element has no such action"},
        {AccessibilityCall::performAction, "", AXError::invalidUIElement,
         "The element's action failed through the accessibility bus: the element is gone from the app's accessibility "
         "tree"},
        {AccessibilityCall::isAttributeSettable, "AXValue", AXError::apiDisabled,
         "Asking whether the value can be set failed through the accessibility bus: the desktop's accessibility "
         "service is off"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts.accessibilityCallFailed(c.call, c.name, c.error), c.expected);
    // 13 errors times 3 calls make 39 messages. The name "AXValue" goes in each time, so a path
    // that let the raw name through would show up as "AX".
    for (AXError error : everyError) {
        for (auto call : {AccessibilityCall::performAction, AccessibilityCall::setAttributeValue,
                          AccessibilityCall::isAttributeSettable}) {
            expectLinuxWords(texts.accessibilityCallFailed(call, "AXValue", error));
        }
    }
}

// The last field of the argument says whether activation is allowed. It changes the text only
// where bringing a window forward could help: a minimised window gets the hint about the setting
// when it is false, but an app that does not answer gets none.
TEST(LinuxTexts, AMissingWindowNamesItsCauseAndWhetherActivationWasHeldBack) {
    LinuxTexts texts;
    EXPECT_EQ(texts.windowUnavailable({"galculator", WindowProblem::notAnswering, false}),
              "The window of galculator could not be read: the app did not answer within 1 s (it may be busy or "
              "stopped).");
    EXPECT_EQ(texts.windowUnavailable({"Editor", WindowProblem::onlyMinimised, true}), "Every window of Editor is minimised.");
    EXPECT_EQ(texts.windowUnavailable({"Editor", WindowProblem::onlyMinimised, false}),
              "Every window of Editor is minimised. Tactory does not raise or activate another app's window on its "
              "own; show the window, or set TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 to let it bring the window "
              "forward.");
    // 6 problems times 2 settings make 12 messages, and each must name the app as well as avoid
    // the foreign words.
    for (WindowProblem problem : everyProblem) {
        for (bool allowed : {false, true}) {
            std::string text = texts.windowUnavailable({"Calc", problem, allowed});
            expectLinuxWords(text);
            EXPECT_NE(text.find("Calc"), std::string::npos) << text;
        }
    }
    expectLinuxWords(texts.noAccessibilityTreeNote("Tk"));
}

// The simulated desktop keeps the original texts byte for byte; the Linux desktop names itself.
TEST(LinuxTexts, TheOriginalTextsStayAndTheLinuxInstructionsNameTheDesktop) {
    // The base class itself, used directly, supplies the original texts.
    PlatformTexts original;
    EXPECT_EQ(original.windowUnavailable({"Calc", WindowProblem::notAnswering, false}),
              "Apple event error -10005: cgWindowNotFound");
    EXPECT_EQ(original.accessibilityCallFailed(AccessibilityCall::setAttributeValue, "", AXError::illegalArgument),
              "AXUIElementSetAttributeValue failed with -25201");
    // A given action name is put in parentheses after the function; the call above has an empty
    // name and shows none.
    EXPECT_EQ(original.accessibilityCallFailed(AccessibilityCall::performAction, "AXPress", AXError::cannotComplete),
              "AXUIElementPerformAction(AXPress) failed with -25204");
    // Leaving the argument out must give the same instructions as passing the base texts.
    EXPECT_EQ(tactoryMCPInstructions(original), tactoryMCPInstructions());

    LinuxTexts texts;
    std::string onLinux = tactoryMCPInstructions(texts);
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with this sentence.
    EXPECT_EQ(onLinux.rfind("Computer Use tools let you interact with the apps of this Linux desktop by performing UI "
                          "actions.\n", 0),
              0u);
    expectLinuxWords(onLinux);
    EXPECT_NE(onLinux.find("Avoid falling back to scripts or command-line input tools during a computer use session."),
              std::string::npos);
    expectLinuxWords(texts.agentBundleNotFound());
    // The tool descriptions too: none speaks of another platform's machinery.
    for (const auto& tool : ToolDefinitions::all(texts)) {
        // The whole definition is searched as one string, so words nested inside the parameters
        // are found too.
        std::string described = tool.asDictionary().dump();
        for (const char* word : {"macOS", "SkyLight", "Finder", "AppleScript"}) {
            EXPECT_EQ(described.find(word), std::string::npos) << word << " in " << tool.name;
        }
    }
    const auto& tools = ToolDefinitions::all();
    auto worded = ToolDefinitions::all(PlatformTexts());
    // The loop below indexes both lists by the same i, so unequal sizes must end the test here.
    ASSERT_EQ(tools.size(), worded.size());
    for (size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tools[i].asDictionary(), worded[i].asDictionary());
}

// The AX prefix is dropped and the rest split at capitals and lowered, but a run of capitals stays
// together: "AXURLField" gives "URL field", not "u r l field". A name without the prefix passes
// unchanged, and so does "AX" alone, which would otherwise leave nothing.
TEST(LinuxTexts, VocabularyNamesBecomePlainWords) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"AXValue", "value"},          {"AXSelectedChildren", "selected children"},
                 {"AXScrollDownByPage", "scroll down by page"}, {"AXURLField", "URL field"},
                 {"AXShowMenu", "show menu"},   {"activate", "activate"},
                 {"", ""},                      {"AX", "AX"}};
    for (const auto& c : cases) EXPECT_EQ(plainAccessibilityWords(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace tactory
