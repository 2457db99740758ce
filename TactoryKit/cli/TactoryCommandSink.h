#pragma once

// Where a command's results go, as values: lines of standard output, lines of standard error, and
// the exit status. The process writes them onto its descriptors; a caller that hands the results
// on (a forwarded command line) keeps them in memory.

#include <string>
#include <string_view>

namespace tactory {

class TactoryCommandSink {
public:
    virtual ~TactoryCommandSink() = default;

    // One line of standard output: the text and a line feed. Throws when the output cannot take it,
    // so a command whose results are lost fails.
    virtual void printLine(std::string_view text) = 0;
    // One line of standard error. Never throws: there is nowhere left to report a failure.
    virtual void printErrorLine(std::string_view text) noexcept = 0;

    // The command's exit status: 0 until the command sets it.
    void setExitStatus(int status) { exitStatus_ = status; }
    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_ = 0;
};

// Writes each line with one write to a descriptor (retrying partial writes), after flushing the C
// stream of that descriptor so the lines keep their order with anything printed through it.
class FileDescriptorCommandSink final : public TactoryCommandSink {
public:
    FileDescriptorCommandSink(int outputDescriptor, int errorDescriptor)
        : output_(outputDescriptor), error_(errorDescriptor) {}

    // Throws std::runtime_error "Unable to write to standard output: <reason>".
    void printLine(std::string_view text) override;
    // A failed write is dropped.
    void printErrorLine(std::string_view text) noexcept override;

private:
    int output_;
    int error_;
};

// Keeps both outputs in memory.
class CapturingCommandSink final : public TactoryCommandSink {
public:
    void printLine(std::string_view text) override;
    void printErrorLine(std::string_view text) noexcept override;

    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& standardError() const { return standardError_; }

private:
    std::string standardOutput_;
    std::string standardError_;
};

}  // namespace tactory
