/*
 * Writes one-line diagnostics to standard error, each assembled in full, newline included, then
 * written and flushed at once. Both public methods do nothing when the object was made with its
 * lines off, so callers need no check of their own.
 */
#include "InputFallbackDiagnostics.h"

#include <cstdio>

namespace tactory {
namespace {

void writeDiagnosticLine(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void InputFallbackDiagnostics::clickDecision(const std::string& text) const {
    if (enabled()) writeDiagnosticLine("[tactory] click decision " + text + "\n");
}

void InputFallbackDiagnostics::globalPointerFallback(const std::string& tool, const std::string& targetDescription,
                                                     const AppSnapshot& snapshot) const {
    if (!enabled()) return;
    writeDiagnosticLine("[tactory] global pointer fallback tool=" + tool +
                        " app=" + snapshot.app.bundleIdentifier.value_or(snapshot.app.name) +
                        " target=" + targetDescription + "\n");
}

}  // namespace tactory
