/*
 * Checks that isScriptInterpreter accepts interpreter names with or without a version, such as
 * python3.11, and refuses the empty name and longer words like bashful that merely begin with one.
 */
#include "ProcessNames.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

TEST(ProcessNames, InterpretersAreKnownWithTheirVersionsAndNothingElse) {
    for (const char* name : {"python3", "python3.11", "python", "perl", "sh", "bash", "tclsh8.6", "wish", "node", "gjs"}) {
        EXPECT_TRUE(isScriptInterpreter(name)) << name;
    }
    for (const char* name : {"galculator", "soffice.bin", "pythonista", "shotwell", "bashful", "firefox-esr", ""}) {
        EXPECT_FALSE(isScriptInterpreter(name)) << name;
    }
}

}  // namespace
}  // namespace tactory
