/*
 * Splits a byte stream into bounded lines and writes lines back out. The descriptor reader first
 * serves lines already in buffer_, and reads another chunk only when no line feed is left there.
 * buffer_, start_ and scanned_ carry unread bytes from one call to the next, so one reader must
 * own its descriptor's input.
 */
#include "MCPTransport.h"

#include <unistd.h>

#include <cerrno>

namespace tactory {
namespace {

constexpr size_t readChunkSize = 64 * 1024;

}  // namespace

std::optional<std::string> FileDescriptorLineReader::readLine() {
    tooLong_ = false;
    for (;;) {
        size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos && skipping_) {
            // The end of a line too long to keep: it is reported as an empty line.
            skipping_ = false;
            tooLong_ = true;
            start_ = scanned_ = newline + 1;
            return std::string();
        }
        // The whole line can arrive with its line feed before the size check below runs, so the
        // bound is checked here too. A carriage return counts towards it.
        if (newline != std::string::npos && newline - start_ > maxLineBytes_) {
            tooLong_ = true;
            start_ = scanned_ = newline + 1;
            return std::string();
        }
        if (newline != std::string::npos) {
            size_t end = newline;
            if (end > start_ && buffer_[end - 1] == '\r') --end;
            std::string line = buffer_.substr(start_, end - start_);
            start_ = newline + 1;
            scanned_ = start_;
            return line;
        }
        // Input ended inside a skipped line: it is still reported once as too long, and the next
        // call returns nothing.
        if (ended_ && skipping_) {
            skipping_ = false;
            tooLong_ = true;
            buffer_.clear();
            start_ = scanned_ = 0;
            return std::string();
        }
        if (ended_) {
            std::optional<std::string> last;
            if (start_ < buffer_.size()) last = buffer_.substr(start_);
            buffer_.clear();
            start_ = scanned_ = 0;
            return last;
        }
        // Drop the lines already handed out before reading more.
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        // Here buffer_ holds just one unfinished line, so clearing it loses no complete line.
        if (skipping_ || buffer_.size() > maxLineBytes_) {
            // No line feed within the bound: drop what is held and skip to the next one.
            skipping_ = true;
            buffer_.clear();
        }
        // All held bytes have been searched, so the next find starts at the new chunk and a long
        // line is not rescanned.
        scanned_ = buffer_.size();
        char chunk[readChunkSize];
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(count));
    }
}

bool FileDescriptorLineWriter::writeLine(std::string_view line) {
    pending_.assign(line);
    pending_ += '\n';
    const char* data = pending_.data();
    size_t left = pending_.size();
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

std::optional<std::string> MemoryLineReader::readLine() {
    if (next_ >= lines_.size()) return std::nullopt;
    // The line is moved out, so each one can be read once.
    return std::move(lines_[next_++]);
}

}  // namespace tactory
