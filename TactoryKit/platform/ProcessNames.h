#pragma once

// What a program's file name says about the process: whether it is an interpreter that runs the
// app's script, so that its own name tells nothing about which app runs.

#include <string_view>

namespace tactory {

// "python3", "python3.11", "perl", "sh", "bash", "ruby", "node", "java", "gjs", "tclsh8.6", "wish"...
bool isScriptInterpreter(std::string_view fileName);

}  // namespace tactory
