/*
 * Moves newline-ended messages over a descriptor, with limits on length and on waiting. Reader and
 * writer share one poll helper that works against a steady-clock deadline. The reader keeps bytes
 * that arrived past one line for its following calls, so a connection needs the same reader for
 * its whole life; the writer keeps no state between calls.
 */
#include "AppAgentLine.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes; false on timeout or failure.
bool waitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // A negative timeout makes poll wait without limit, which is what an absent deadline
        // means.
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<Milliseconds>(*deadline - Clock::now()).count();
            // Less than a whole millisecond left rounds down to 0 and counts as expired. Past this
            // check the value is positive, so an overdue deadline can't reach poll as a negative,
            // endless timeout.
            if (left <= 0) return false;
            // The hour cap keeps the value within an int. A 90-minute deadline takes two rounds:
            // 60 minutes, then the remaining 30.
            timeout = static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
        }
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;  // the loop checks the deadline again
        return true;  // readable, writable, or hung up: the next read or write says which
    }
}

}  // namespace

AgentLineReader::Result AgentLineReader::readLine(std::optional<Milliseconds> idleTimeout, Milliseconds stallTimeout) {
    bool discarding = false;
    // Bytes left over from an earlier read mean the next line has already begun, so the stall
    // limit applies at once instead of the idle one.
    bool begun = start_ < buffer_.size();
    std::optional<Clock::time_point> deadline;
    if (begun) {
        deadline = Clock::now() + stallTimeout;
    } else if (idleTimeout) {
        deadline = Clock::now() + *idleTimeout;
    }
    // Marks how far the search for a line feed has got, so a long line arriving in many chunks is
    // not searched again from its start.
    size_t scanned = start_;
    for (;;) {
        size_t newline = buffer_.find('\n', scanned);
        if (newline != std::string::npos) {
            std::string line = discarding ? std::string() : buffer_.substr(start_, newline - start_);
            // The limit excludes the line feed: with a limit of 4, "abcd" passes and "abcde" is
            // too long. While discarding, the buffer holds just the tail of the line, so its
            // length proves nothing and the flag decides.
            bool tooLong = discarding || newline - start_ > maxLineBytes_;
            start_ = newline + 1;
            if (start_ >= buffer_.size()) {
                buffer_.clear();
                start_ = 0;
            }
            if (tooLong) return {Status::tooLong, {}};
            return {Status::line, std::move(line)};
        }
        scanned = buffer_.size();
        if (buffer_.size() - start_ > maxLineBytes_) {
            // Too long already: keep reading to the line's end without keeping the bytes.
            discarding = true;
            buffer_.clear();
            start_ = 0;
            scanned = 0;
        }
        // Checked after the search, so complete lines already buffered are handed out before the
        // end is reported. The flag stays set, and later calls return without reading again.
        if (ended_) {
            if (discarding) {
                // The rest of the over-long line is no line of its own.
                buffer_.clear();
                start_ = 0;
                return {Status::tooLong, {}};
            }
            if (start_ < buffer_.size()) {
                std::string line = buffer_.substr(start_);
                buffer_.clear();
                start_ = 0;
                return {Status::line, std::move(line)};
            }
            return {Status::endOfStream, {}};
        }
        if (!waitFor(fd_, POLLIN, deadline)) return {Status::timedOut, {}};
        char chunk[65536];
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) return {Status::failed, {}};
        if (count == 0) {
            ended_ = true;
            continue;
        }
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
            scanned = 0;
        }
        buffer_.append(chunk, static_cast<size_t>(count));
        // Each arriving piece renews the stall limit, and the first one replaces the idle
        // deadline. A slow line may therefore take longer in total than either limit.
        deadline = Clock::now() + stallTimeout;
    }
}

bool writeAgentLine(int fd, std::string_view text, Milliseconds stallTimeout) {
    // Text and line feed go into one buffer so that a partial send can resume from a single
    // offset. A line feed inside the text would reach the other end as two messages.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    size_t written = 0;
    while (written < line.size()) {
        // MSG_DONTWAIT keeps a reader that stops reading from blocking this thread past the bound.
        ssize_t count = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline is new for each wait, so it bounds one stall and not the whole write.
            if (!waitFor(fd, POLLOUT, Clock::now() + stallTimeout)) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace tactory
