#pragma once

// Turns the service's decisions into synthetic keyboard and mouse events through the platform's
// input service, and raises an app's window through accessibility. Two paths for the mouse: the
// targeted path posts to the app's process (the real pointer stays where it is and the frontmost
// app does not change); the global path acts as the hardware would (the real pointer moves and
// focus may change). Keyboard events always go to the app's process. Every operation blocks for
// its pauses, on the platform's clock, and fails with ComputerUseError::message when an event does
// not reach the app.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "MouseButtonKind.h"
#include "Platform.h"

namespace tactory::InputSimulation {

inline constexpr double mouseEventPause = 0.03;
inline constexpr double globalDragPressPause = 0.05;
inline constexpr double scrollEventPause = 0.1;
inline constexpr double keyCombinationPause = 0.1;
inline constexpr double typedChunkPause = 0.02;
inline constexpr size_t typedChunkUnits = 64;
inline constexpr int targetedDragSteps = 10;
inline constexpr int scrollLinesPerPage = 12;

// The event type numbers of the window server's event interface, used in messages.
int mouseEventTypeNumber(MouseEventType type);

// max(clickCount, 1) times: moved, down, up at the point, each carrying `clickCount` as its click
// state and followed by 0.03 s. The targeted click also fails when the platform can tell that
// nothing in the app reacted to the first release; a later ignored release ends the clicks there
// (the ones before it happened). Returns how many clicks were sent whole.
int64_t clickTargeted(Platform& platform, Point point, MouseButtonKind button, int64_t clickCount, pid_t pid);
void clickGlobally(Platform& platform, Point point, MouseButtonKind button, int64_t clickCount);

// Lines for a page count: pages × 12 rounded, at least 1 and at most 2147483647.
int32_t scrollLineCount(double pages);
// One wheel event of `scrollLineCount(pages)` lines in `direction` ("up", "down", "left", "right").
ScrollEvent scrollEvent(Point point, const std::string& direction, double pages);
// Posts the scroll at the global path and pauses 0.1 s.
void scrollGlobally(Platform& platform, Point point, const std::string& direction, double pages);

// Moved and down at `from`, ten dragged events along the line, up at `to`, each with click state 1
// and followed by 0.03 s, posted to the process.
void dragTargeted(Platform& platform, Point from, Point to, pid_t pid);
// The same at the global path in `dragStepCount` steps, with 0.05 s more after the press and each
// dragged event carrying its distance from the previous one.
void dragGlobally(Platform& platform, Point from, Point to);
// The global drag with a given gesture event number (see `dragGestureEventNumber`).
void dragGloballyWithEventNumber(Platform& platform, Point from, Point to, std::optional<int64_t> eventNumber);
// A quarter of the distance, rounded up, within 10 ... 60.
int dragStepCount(Point from, Point to);
// The event number the next button press will carry, which a drag gesture's events must share on
// window servers that group them by it. No platform behind this seam numbers its presses that way,
// so there is none.
std::optional<int64_t> dragGestureEventNumber(Platform& platform);

// Splits the text into chunks of at most `maxUTF16Units` UTF-16 units without splitting a
// user-perceived character (a longer character forms a chunk of its own). `maxUTF16Units` must be
// positive.
std::vector<std::u16string> keyboardUnicodeChunks(const std::string& text, size_t maxUTF16Units);
// Posts each chunk as a key down and up carrying its text, 0.02 s after each.
void typeText(Platform& platform, const std::string& text, pid_t pid);
// Parses the combination (errors are ComputerUseError::invalidArguments) and posts the modifiers
// down, the key down and up, the modifiers up in reverse order, then pauses 0.1 s. Returns a note
// for the result: why the app may have ignored the key when its platform says it received the key
// but nothing may have reacted (PostStatus::ignored), or what the key became when the platform
// carried it out by other means and says so; empty otherwise.
std::string pressKey(Platform& platform, const std::string& combination, pid_t pid);

// Raises the app's focused window (else its first window): "AXRaise", else "AXMain", else
// "AXFocused", stopping at the first that works. Returns whether one did.
bool raiseAppWindowViaAccessibility(Platform& platform, pid_t pid);

}  // namespace tactory::InputSimulation
