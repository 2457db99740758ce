#pragma once

// Runs one tactory command line in this process. The results (standard output, standard error and
// the exit status) go to a sink as values, so the process's entry writes them onto its descriptors
// and a forwarded command line can hand them back.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MCPServer.h"
#include "TactoryCLI.h"
#include "TactoryCommandSink.h"
#include "TactorySettings.h"

namespace tactory {

// What the commands need from the program that runs them.
struct TactoryCommandHost {
    // Serves one MCP session on the process's standard input and output (`mcp`).
    std::function<StdioMCPServer::RunEnd()> serveMCPSession;
    // Shows the permission onboarding (`doctor` with a missing permission, and the start without a
    // command). May throw; the error is the command's.
    std::function<void()> launchPermissionOnboarding;
    // The desktop the commands drive (`turn-ended`, `doctor`, `list-apps`, `snapshot`, `call`).
    Platform* platform = nullptr;
    // The settings the commands run under: this process's, or a forwarded request's.
    TactorySettings settings;
    // Makes the service a command works with. Absent: a service on `platform` under `settings`.
    std::function<std::unique_ptr<ComputerUseService>()> makeService;
};

// The text by which an error that ends a command is reported: the description of a TactoryCLIError
// (with its help page) or a ComputerUseError, the message of any other exception, else "Unknown error".
std::string tactoryErrorDescription(const std::exception_ptr& error);

// Runs `work`, which returns the exit status, and sets that status on the sink. What it throws is
// written as one text on the sink's standard error, with exit status 1. Never throws.
void runTactoryCommandReportingErrors(TactoryCommandSink& sink, const std::function<int()>& work);

// Runs a parsed command; every printed text is followed by one line feed. Never throws.
void runTactoryCommand(const TactoryCLICommand& command, const TactoryCommandHost& host, TactoryCommandSink& sink);
// Parses the arguments (without the program path) and runs the command; a parse error is reported
// like any other. Never throws.
void runTactoryCommandLine(const std::vector<std::string>& arguments, const TactoryCommandHost& host,
                           TactoryCommandSink& sink);

}  // namespace tactory
