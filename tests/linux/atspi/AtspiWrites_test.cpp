#include "AtspiWrites.h"

#include <gtest/gtest.h>

#include <cmath>

#include "AtspiKeyBindings.h"
#include "TextUtilities.h"

// Xlib's macros come after every C++ header.
#include <X11/keysym.h>

namespace tactory {
namespace {

// A text value is written as the smallest edit, in characters (AT-SPI's offsets), so what stays
// the same is never deleted and typed again.
TEST(AtspiWrites, ATextChangeIsTheSmallestEditInCharacters) {
    struct Case {
        const char* from;
        const char* to;
        int64_t offset;
        int64_t deleted;
        const char* inserted;
    };
    const Case cases[] = {
        {"entry", "entry typed", 5, 0, " typed"},   // appended
        {"entry", "my entry", 0, 0, "my "},         // prepended
        {"hello world", "hello there world", 6, 0, "there "},
        {"abcdef", "abef", 2, 2, ""},               // deleted
        {"abc", "aXc", 1, 1, "X"},                  // replaced
        {"", "new", 0, 0, "new"},
        {"old", "", 0, 3, ""},
        {"same", "same", 4, 0, ""},
        {"aaa", "aaaa", 3, 0, "a"},                 // repeats: the prefix wins
        {"café au lait", "café noir", 5, 7, "noir"},  // offsets count characters, not bytes
        {"日本語", "日本の語", 2, 0, "の"},
        {"x😀y", "x😀😀y", 2, 0, "😀"},
    };
    for (const auto& c : cases) {
        AtspiTextEdit edit = atspiSmallestTextEdit(c.from, c.to);
        EXPECT_EQ(edit.offset, c.offset) << c.from << " -> " << c.to;
        EXPECT_EQ(edit.deleted, c.deleted) << c.from << " -> " << c.to;
        EXPECT_EQ(edit.inserted, c.inserted) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(atspiCharacterCount("café"), 4);
}

// set_value hands every value over as text; a slider takes the text of a finite number.
TEST(AtspiWrites, ANumberWrittenAsTextIsReadWhole) {
    EXPECT_EQ(finiteNumberInText("30"), 30.0);
    EXPECT_EQ(finiteNumberInText(" -0.5\n"), -0.5);
    EXPECT_EQ(finiteNumberInText("+7"), 7.0);
    EXPECT_EQ(finiteNumberInText("1e3"), 1000.0);
    for (const char* text : {"", " ", "thirty", "30px", "1e999", "nan", "inf", "0x10", "++1", "1,5"}) {
        EXPECT_FALSE(finiteNumberInText(text)) << text;
    }
}

// Published key bindings as key combinations: GTK 3's accelerator field and menu mnemonics with
// their modifier, Qt's names; menu paths, bare mnemonic letters and GTK 4's placeholders are none.
TEST(AtspiKeyBindings, PublishedBindingsReadAsCombinations) {
    using namespace KeyBindingModifier;
    struct Case {
        const char* binding;
        std::vector<KeyCombination> expected;
    };
    const Case cases[] = {
        {"q;<Alt>f:q;<Primary>q", {{control, XK_q}}},
        {"<Alt>f;<Alt>f;", {{alt, XK_f}, {alt, XK_f}}},
        {"m;<Alt>c:m;", {}},
        {"t;<Alt>e:t;<Primary>x", {{control, XK_x}}},
        {"<Shift><Control>Z", {{shift | control, XK_z}}},
        {"Ctrl+L", {{control, XK_l}}},
        {"Ctrl+Shift+Z", {{control | shift, XK_z}}},
        {"Alt+S", {{alt, XK_s}}},
        {"F11", {{0, XK_F11}}},
        {"Esc", {{0, XK_Escape}}},
        {"Ctrl++", {{control, XK_plus}}},
        {"Ctrl+1", {{control, XK_1}}},
        {"<Space>", {}},
        {"<VoidSymbol>", {}},
        {"", {}},
        {"a", {}},         // typing, not a shortcut
        {"Meta+Nonsense", {}},
        {"<Bogus>q", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(keyCombinationsOfBinding(c.binding), c.expected) << c.binding;
    EXPECT_EQ(normalizedKeyCombination(control, XK_Q), (KeyCombination{control, XK_q}));
    EXPECT_FALSE(isShortcut({shift, XK_a}));
    EXPECT_FALSE(isShortcut({0, XK_Return}));
    EXPECT_TRUE(isShortcut({0, XK_Escape}));
    // The keypad's keys type their characters ("asterisk" is the keypad's multiply key).
    EXPECT_FALSE(isShortcut({0, XK_KP_Multiply}));
    EXPECT_FALSE(isShortcut({0, XK_KP_Equal}));
    EXPECT_TRUE(isShortcut({control, XK_minus}));
    EXPECT_EQ(keyCombinationsOfBinding("<Primary>minus"), (std::vector<KeyCombination>{{control, XK_minus}}));
}

}  // namespace
}  // namespace tactory
