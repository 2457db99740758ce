#pragma once

// Reading a file that comes from outside the program (a desktop's records, a bundle's Info.plist,
// a desktop description, a call's argument file): opened without blocking, so a FIFO or a device
// in its place never stalls the reader; read only when it is a regular file; never more than a
// bound, so a link to /dev/zero or a huge file cannot fill the memory.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tactory {

struct OutsideFileRead {
    std::optional<std::string> contents;
    // Why there are no contents: the system's reason ("No such file or directory"), "the file is
    // not a regular file", "the file is larger than 64 MiB", or "the file belongs to uid 1001, not to
    // this user (uid 1000)".
    std::string refusal;
};

// Who names the file: a record of the desktop or an app (only a regular file is read), or the user
// on the command line, who may name a pipe or /dev/stdin on purpose (read like any stream, waiting
// for it, still never beyond the bound).
enum class OutsideFileNamer { desktop, user };

// With `requiredOwner`, a file owned by anyone else is refused: the check is made on the opened
// file, so a file swapped in after a check of the path cannot slip through.
OutsideFileRead readOutsideFile(const std::string& path, size_t maxBytes,
                                OutsideFileNamer namer = OutsideFileNamer::desktop,
                                std::optional<uid_t> requiredOwner = std::nullopt);

// "64 MiB", "512 KiB" or "100 bytes": a bound as the refusals word it.
std::string byteCountText(size_t bytes);

}  // namespace tactory
