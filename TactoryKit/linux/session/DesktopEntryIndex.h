#pragma once

// The desktop entries of the application folders, parsed once and kept: a fresh process lists the
// folders (cheap) and reads the parsed entries from an index file in the user's cache directory
// instead of reading and parsing every desktop file. The index holds the listing's stamp and the
// locales it was parsed for; when either differs, the entries are parsed again and the index
// rewritten. The file is written whole under another name and renamed into place (0600). An index
// that cannot be read, is not this user's, is cut short, holds anything malformed or is too large
// counts as absent: the folders are then read as without it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DesktopEntries.h"

namespace tactory {

// "$XDG_CACHE_HOME/tactory/desktop-entries" (an absolute XDG_CACHE_HOME), else
// "$HOME/.cache/tactory/desktop-entries"; absent without either.
std::optional<std::string> desktopEntryIndexPath();

// The entries of `directories` as loadDesktopEntries reads them, through the index at
// `indexPath` when there is one (none: no index is read or written).
std::vector<DesktopEntry> loadDesktopEntriesIndexed(const std::vector<std::string>& directories,
                                                    const std::optional<std::string>& indexPath);

// The index's text for entries listed with `key`, and the entries of such a text when its key is
// `key`; absent when the text is not a whole, well-formed index of that key.
std::string encodeDesktopEntryIndex(const std::string& key, const std::vector<DesktopEntry>& entries);
std::optional<std::vector<DesktopEntry>> decodeDesktopEntryIndex(std::string_view text, const std::string& key);

}  // namespace tactory
