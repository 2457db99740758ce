#pragma once

// Where the server's lines come from and go to. Standard input and output are one implementation;
// tests feed lines from memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactory {

// The longest message line read; a longer one is skipped up to its line feed, never held whole.
inline constexpr size_t maxMCPLineBytes = 16u << 20;

class MCPLineReader {
public:
    virtual ~MCPLineReader() = default;
    // The next line without its line feed (and without a carriage return directly before it);
    // absent at end of input. A last line without a line feed is still a line.
    virtual std::optional<std::string> readLine() = 0;
    // True when the line just read was longer than maxMCPLineBytes: it came back empty.
    virtual bool lastLineWasTooLong() const { return false; }
};

class MCPLineWriter {
public:
    virtual ~MCPLineWriter() = default;
    // Writes `line` and one line feed at once; false when the output is gone.
    virtual bool writeLine(std::string_view line) = 0;
};

// Reads lines from a file descriptor with its own buffer; a read error counts as end of input.
class FileDescriptorLineReader final : public MCPLineReader {
public:
    explicit FileDescriptorLineReader(int fd, size_t maxLineBytes = maxMCPLineBytes)
        : fd_(fd), maxLineBytes_(maxLineBytes) {}
    std::optional<std::string> readLine() override;
    bool lastLineWasTooLong() const override { return tooLong_; }

private:
    int fd_;
    size_t maxLineBytes_;
    bool skipping_ = false;  // inside a line too long to keep, until its line feed
    bool tooLong_ = false;
    std::string buffer_;
    size_t start_ = 0;    // where the next line begins in buffer_
    size_t scanned_ = 0;  // buffer_ up to here holds no line feed after start_
    bool ended_ = false;
};

// Writes each line with one write call where the system allows (retrying partial writes), so the
// reader on the other side sees every reply whole and at once.
class FileDescriptorLineWriter final : public MCPLineWriter {
public:
    explicit FileDescriptorLineWriter(int fd) : fd_(fd) {}
    bool writeLine(std::string_view line) override;

private:
    int fd_;
    std::string pending_;
};

// Lines held in memory, for tests and for callers that already have the lines.
class MemoryLineReader final : public MCPLineReader {
public:
    explicit MemoryLineReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::optional<std::string> readLine() override;

private:
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

class MemoryLineWriter final : public MCPLineWriter {
public:
    bool writeLine(std::string_view line) override {
        lines.emplace_back(line);
        return true;
    }
    std::vector<std::string> lines;
};

}  // namespace tactory
