/*
 * Turns a listing of desktop files into parsed entries, going through one text file that stands in
 * for reading them all. The load function at the end drives everything: it lists the folders,
 * derives a key from locales and stamp, and returns the decoded index if the stored key is equal,
 * else parses the files and writes a new index. Encoder and decoder mirror each other field by
 * field, so they have to change together. A failure on the index side is silent and costs only the
 * parsing.
 */
#include "DesktopEntryIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <random>

#include "DescriptorWrite.h"
#include "OutsideFile.h"

namespace tactory {
namespace {

constexpr std::string_view indexHeader = "tactory desktop-entry index 1\n";
// Far above what thousands of entries take; a bigger file is no index of ours.
constexpr size_t largestIndex = 32u << 20;

// Each text is written as its length, a colon and its bytes, so that no byte of it can be taken
// for the format's own.
void appendField(std::string& out, std::string_view text) {
    // "abc" becomes "3:abc" and an empty text "0:".
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// The mark keeps an absent value apart from a present but empty one: "-" against "+0:".
void appendOptional(std::string& out, const std::optional<std::string>& text) {
    out += text ? '+' : '-';
    if (text) appendField(out, *text);
}

// A cursor over text that must outlive it. After a false return the position and the outputs may
// be half changed, so the caller has to drop the whole result.
class IndexReader {
public:
    explicit IndexReader(std::string_view text) : text_(text) {}

    // In "5:hello-" the number ends at the colon, index 1; the text starts at 2, takes 5 bytes,
    // and the cursor moves to 7, the "-". The cursor stays put on failure.
    bool field(std::string& out) {
        size_t length = 0;
        auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), length);
        // The end is tested before the colon is looked at, since the digits may run up to the last
        // byte. A number too large for size_t arrives here as an error.
        if (error != std::errc() || end == text_.data() + text_.size() || *end != ':') return false;
        size_t start = static_cast<size_t>(end - text_.data()) + 1;
        // Compared by subtraction, because start + length could wrap around for a huge length.
        // start is at most the text's size, so the subtraction cannot.
        if (length > text_.size() - start) return false;
        out.assign(text_.substr(start, length));
        at_ = start + length;
        return true;
    }

    bool optional(std::optional<std::string>& out) {
        if (at_ >= text_.size()) return false;
        char mark = text_[at_++];
        if (mark == '-') {
            out.reset();
            return true;
        }
        if (mark != '+') return false;
        std::string value;
        if (!field(value)) return false;
        out = std::move(value);
        return true;
    }

    bool flags(DesktopEntry& entry) {
        // The cursor never passes the end, so this difference cannot wrap.
        if (text_.size() - at_ < 3) return false;
        // The same order as the encoder writes the three flags.
        bool* targets[] = {&entry.noDisplay, &entry.hidden, &entry.terminal};
        for (bool* target : targets) {
            char flag = text_[at_++];
            if (flag != '0' && flag != '1') return false;
            *target = flag == '1';
        }
        return true;
    }

    bool atEnd() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    size_t at_ = 0;
};

// A relative or empty variable is passed over, so the index never lands relative to the working
// directory.
std::optional<std::string> cacheHome() {
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value && *value == '/') return std::string(value);
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
    return std::nullopt;
}

// "/a/b" gives "/a"; both "/a" and a name without a slash give "/".
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the whole text under a fresh name beside `path` and renames it into place, so that a
// reader finds the old index or the new one, never a part. Nothing happens when that fails.
void writeIndex(const std::string& path, std::string_view text) {
    // Only the last two folder levels are created. The results of mkdir are ignored because
    // existing folders are the usual case; the check below decides whether to go on.
    std::string folder = parentOf(path);
    ::mkdir(parentOf(folder).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    struct stat info;
    // lstat does not follow a link, so a link in the folder's place is refused, as is a folder of
    // another user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
    std::random_device random;
    // The process id and a random number keep simultaneous writers apart, and O_EXCL refuses a
    // name that exists. Staying in the same folder keeps the rename within one file system.
    std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return;
    bool written = writeAllToDescriptor(descriptor, text);
    // close can report a write error that came late, so its failure counts as a failed write and
    // the old index stays.
    if (::close(descriptor) != 0) written = false;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

// Locales "de_DE", "de" give "locales de_DE de", a line break and the stamp. Their order counts,
// since it decides which localized name is preferred.
std::string indexKey(const DesktopEntryFiles& listed, const std::vector<std::string>& locales) {
    std::string key = "locales";
    for (const auto& locale : locales) key += " " + locale;
    return key + "\n" + listed.stamp;
}

}  // namespace

std::optional<std::string> desktopEntryIndexPath() {
    auto home = cacheHome();
    if (!home) return std::nullopt;
    return *home + "/tactory/desktop-entries";
}

// When the fields or their order change, the header line has to change too, or an index already on
// disk would be read by the wrong layout.
std::string encodeDesktopEntryIndex(const std::string& key, const std::vector<DesktopEntry>& entries) {
    std::string out(indexHeader);
    appendField(out, key);
    appendField(out, std::to_string(entries.size()));
    for (const DesktopEntry& entry : entries) {
        for (const std::string* text : {&entry.id, &entry.path, &entry.type, &entry.name, &entry.exec}) {
            appendField(out, *text);
        }
        for (const auto* text : {&entry.genericName, &entry.tryExec, &entry.startupWMClass, &entry.icon}) {
            appendOptional(out, *text);
        }
        out += entry.noDisplay ? '1' : '0';
        out += entry.hidden ? '1' : '0';
        out += entry.terminal ? '1' : '0';
    }
    return out;
}

std::optional<std::vector<DesktopEntry>> decodeDesktopEntryIndex(std::string_view text, const std::string& key) {
    // substr stops at the end of a short text, which then simply compares unequal.
    if (text.substr(0, indexHeader.size()) != indexHeader) return std::nullopt;
    IndexReader read(text.substr(indexHeader.size()));
    std::string storedKey, countText;
    // The key comes first, so an outdated index is refused before any entry is decoded.
    if (!read.field(storedKey) || storedKey != key || !read.field(countText)) return std::nullopt;
    size_t count = 0;
    auto [end, error] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
    // Every entry takes at least a dozen bytes: a count beyond that is no count of this text.
    if (error != std::errc() || end != countText.data() + countText.size() || count > text.size() / 12) {
        return std::nullopt;
    }
    // The check above bounds this allocation. The shortest entry takes 17 bytes (five "0:", four
    // "-", three flags), so dividing by 12 refuses no genuine count.
    std::vector<DesktopEntry> entries(count);
    for (DesktopEntry& entry : entries) {
        for (std::string* field : {&entry.id, &entry.path, &entry.type, &entry.name, &entry.exec}) {
            if (!read.field(*field)) return std::nullopt;
        }
        for (auto* field : {&entry.genericName, &entry.tryExec, &entry.startupWMClass, &entry.icon}) {
            if (!read.optional(*field)) return std::nullopt;
        }
        if (!read.flags(entry)) return std::nullopt;
    }
    // Bytes left over mean the count and the content disagree.
    if (!read.atEnd()) return std::nullopt;
    return entries;
}

std::vector<DesktopEntry> loadDesktopEntriesIndexed(const std::vector<std::string>& directories,
                                                    const std::optional<std::string>& indexPath) {
    // The stamp is taken before any file is read. A file edited in between is then stored under
    // the older stamp, and the next listing no longer matches it.
    DesktopEntryFiles listed = listDesktopEntryFiles(directories);
    std::vector<std::string> locales = currentMessageLocales();
    if (!indexPath) return readDesktopEntryFiles(listed, locales);
    std::string key = indexKey(listed, locales);
    auto stored = readOutsideFile(*indexPath, largestIndex, OutsideFileNamer::desktop, ::getuid());
    if (stored.contents) {
        if (auto entries = decodeDesktopEntryIndex(*stored.contents, key)) return std::move(*entries);
    }
    std::vector<DesktopEntry> entries = readDesktopEntryFiles(listed, locales);
    // The outcome is not reported: without a new index the next call parses again.
    writeIndex(*indexPath, encodeDesktopEntryIndex(key, entries));
    return entries;
}

}  // namespace tactory
