/*
 * Derives the names of the agent's socket, lock and log files. A namespace is trimmed and hashed
 * to a fixed length, so neither its length nor its characters reach the path. The lock and log
 * paths come from the finished socket path, which keeps one namespace's files together.
 */
#include "AppAgentSocketName.h"

#include <glib.h>

#include <algorithm>

#include "TextUtilities.h"

namespace tactory {

std::string sha256Hex(std::string_view bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // g_checksum_update takes a signed length; feed large inputs in pieces.
    constexpr size_t piece = 1 << 30;
    for (size_t offset = 0; offset < bytes.size(); offset += piece) {
        size_t length = std::min(piece, bytes.size() - offset);
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data() + offset), static_cast<gssize>(length));
    }
    // The checksum owns the returned string, so it must be copied before the free below.
    std::string hex = g_checksum_get_string(checksum);
    g_checksum_free(checksum);
    return hex;
}

std::string tactoryAppAgentSocketFileName(const std::optional<std::string>& socketNamespace) {
    if (!socketNamespace) return "tactory-agent.sock";
    std::string trimmed = trimmedWhitespaceAndNewlines(*socketNamespace);
    if (trimmed.empty()) return "tactory-agent.sock";
    // The first 8 bytes of the digest are its first 16 hexadecimal digits.
    return "tactory-agent-" + sha256Hex(trimmed).substr(0, 16) + ".sock";
}

std::string tactoryAppAgentSocketPath(const std::string& directory, const std::optional<std::string>& socketNamespace) {
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/run/x//" has become "/run/x" and gains one slash; a bare "/" already ends in its own.
    if (path != "/") path += '/';
    return path + tactoryAppAgentSocketFileName(socketNamespace);
}

namespace {

std::string besideSocket(const std::string& socketPath, const char* extension) {
    std::string base = socketPath;
    // "a.sock" becomes "a.lock"; a path with another ending keeps it and gets the extension
    // appended.
    if (base.ends_with(".sock")) base.resize(base.size() - 5);
    return base + extension;
}

}  // namespace

std::string tactoryAppAgentLockPath(const std::string& socketPath) { return besideSocket(socketPath, ".lock"); }

std::string tactoryAppAgentLogPath(const std::string& socketPath) { return besideSocket(socketPath, ".log"); }

}  // namespace tactory
