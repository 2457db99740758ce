/*
 * These table-driven checks cover how a long child list is cut down before it is read. One test
 * works out the index range to take, one checks the sentence that tells the reader which part was
 * taken, and one decides which nodes have too many children to be listed at all. All of it runs on
 * plain values and hand-filled structs, so no accessibility bus or running application is needed.
 */
#include "AtspiVisibleChildren.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

namespace tactory {
namespace {

// Which children a read of an object with too many takes, from the indexes found at its first and
// last visible points: always within the count and the cap, the first ones when nothing was found.
TEST(AtspiVisibleChildren, TheRangeReadIsTheVisibleOneWithinTheCap) {
    struct Case {
        const char* what;
        // A point where no child was found is -1. Indexes are zero-based and both ends of a range
        // are included, so a start of 10 with a limit of 200 ends at 10 + 200 - 1 = 209.
        int64_t atFirst, atLast, total, limit;
        AtspiIndexRange expected;
    } cases[] = {
        {"both points found", 120, 141, 10000, 200, {120, 141, true}},
        {"more on screen than the cap", 10, 900, 10000, 200, {10, 209, true}},
        {"nothing found", -1, -1, 10000, 200, {0, 199, false}},
        {"nothing found, few children", -1, -1, 30, 200, {0, 29, false}},
        {"only the first point", 50, -1, 10000, 20, {50, 69, true}},
        {"only the last point", -1, 15, 10000, 200, {0, 15, true}},
        {"points beyond the count", 5000, 7000, 300, 200, {0, 199, false}},
        {"children listed last first", 40, 10, 100, 200, {10, 40, true}},
        {"no children", -1, -1, 0, 200, {0, -1, false}},
        {"a count that says millions", 3, 33, int64_t(1) << 40, 26, {3, 28, true}},
    };
    for (const auto& c : cases) {
        // Indexes past the count are treated as not found: 5000 and 7000 in a list of 300 fall
        // back to 0-199 with onScreen false. Points in reverse order are swapped, so 40 and 10
        // give 10-40.
        AtspiIndexRange range = atspiVisibleRange(c.atFirst, c.atLast, c.total, c.limit);
        EXPECT_EQ(range.first, c.expected.first) << c.what;
        EXPECT_EQ(range.last, c.expected.last) << c.what;
        EXPECT_EQ(range.onScreen, c.expected.onScreen) << c.what;
        // The empty range is written as 0 to -1, so its size comes out as -1 - 0 + 1 = 0.
        EXPECT_LE(range.last - range.first + 1, c.limit) << c.what;
    }
}

TEST(AtspiVisibleChildren, TheNoteSaysWhatWasReadOfHowMany) {
    AtspiChildWindow list;
    list.onScreen = true;
    // The window holds zero-based indexes while the note counts from one: 119 and 140 are shown as
    // 120-141.
    list.first = 119;
    list.last = 140;
    list.total = 10000;
    EXPECT_EQ(atspiChildWindowNote("The filler", list),
              "The filler shows the part on screen: children 120-141 of 10000; scroll it to read others.");
    list.onScreen = false;
    // A negative total means the count is unknown. With first and last both 0, exactly one child
    // was read, and the note prints "1" and not a range.
    list.total = -1;
    list.first = 0;
    list.last = 0;
    EXPECT_EQ(atspiChildWindowNote("The list", list),
              "The list shows the first part: children 1 (it does not say how many it has); scroll it to read others.");
    list.last = -1;
    EXPECT_EQ(atspiChildWindowNote("The list", list), "The list does not say how many children it has; none of them could be read.");

    AtspiChildWindow sheet;
    sheet.table = true;
    sheet.onScreen = true;
    sheet.firstRow = 0;
    sheet.lastRow = 30;
    sheet.rows = 1048576;
    sheet.firstColumn = 0;
    sheet.lastColumn = 15;
    sheet.columns = 16384;
    EXPECT_EQ(atspiChildWindowNote("The table \"Sheet Data\"", sheet),
              "The table \"Sheet Data\" shows the part on screen: rows 1-31 of 1048576, columns 1-16 of 16384; "
              "scroll it to read other cells.");
    // A last row before the first row means no cells were read, even though the column range still
    // holds 0-15.
    sheet.lastRow = -1;
    EXPECT_EQ(atspiChildWindowNote("The table", sheet), "The table has 1048576 rows and 16384 columns; none of its cells could be read.");
}

// Objects whose child list could be large are never asked for it: a count above the limit, a
// negative one, or a table that does not say.
TEST(AtspiVisibleChildren, WhichObjectsHaveTooManyChildrenToList) {
    struct Case {
        const char* what;
        // No value and -1 are different inputs: -1 is too many for any object, while a missing
        // count is too many only when the table interface is set.
        std::optional<int32_t> childCount;
        uint32_t interfaces;
        bool tooMany;
    } cases[] = {
        {"a box of 10,000 labels", 10000, 0, true},
        {"a spreadsheet's table", INT32_MAX, AtspiInterface::table, true},
        {"a count of -1", -1, 0, true},
        {"at the limit", atspiChildListLimit, 0, false},
        {"a small table", 12, AtspiInterface::table, false},
        {"a table that does not say", std::nullopt, AtspiInterface::table, true},
        {"a panel that does not say", std::nullopt, AtspiInterface::component, false},
        {"no children", 0, 0, false},
    };
    for (const auto& c : cases) {
        AtspiNode node;
        node.childCount = c.childCount;
        node.interfaces = c.interfaces;
        EXPECT_EQ(node.hasTooManyChildren(), c.tooMany) << c.what;
    }
}

}  // namespace
}  // namespace tactory
