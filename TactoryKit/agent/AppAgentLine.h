#pragma once

// Line input and output on the agent socket, bounded in size and time: one compact JSON value and
// a line feed per message.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tactory {

using Milliseconds = std::chrono::milliseconds;

class AgentLineReader {
public:
    enum class Status { line, endOfStream, tooLong, timedOut, failed };
    struct Result {
        Status status;
        std::string line;  // without the line feed, for Status::line
    };

    // Reads from `fd`, which the reader does not own; lines over `maxLineBytes` are refused.
    AgentLineReader(int fd, size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}

    // The next line. Waits at most `idleTimeout` for a line to begin (absent: as long as the other
    // end keeps the connection open) and at most `stallTimeout` for each further piece of a line
    // that has begun. A line over the limit is read to its end and thrown away (Status::tooLong), so
    // the next line can still be read. At the end of the stream a last line without a line feed is
    // still a line.
    Result readLine(std::optional<Milliseconds> idleTimeout, Milliseconds stallTimeout);

private:
    int fd_;
    size_t maxLineBytes_;
    std::string buffer_;
    size_t start_ = 0;
    bool ended_ = false;
};

// Writes `text` and one line feed. Waits at most `stallTimeout` whenever the other end reads
// nothing; false when it is gone, refuses, or stalls that long.
bool writeAgentLine(int fd, std::string_view text, Milliseconds stallTimeout);

}  // namespace tactory
