#pragma once

// The app agent's socket: its file name, made unique per namespace so that several installations or
// test runs each have their own agent, and its path in the user's socket directory.

#include <optional>
#include <string>
#include <string_view>

namespace tactory {

// A socket address holds 108 bytes on Linux; the path is kept to the 103 bytes every platform takes.
inline constexpr size_t tactoryAppAgentSocketPathLimit = 103;

// "tactory-agent.sock" without a namespace (absent, empty or blank); otherwise "tactory-agent-"
// followed by the first 8 bytes of the SHA-256 digest of the trimmed namespace in lower-case
// hexadecimal, and ".sock".
std::string tactoryAppAgentSocketFileName(const std::optional<std::string>& socketNamespace);

// The socket's path in `directory`.
std::string tactoryAppAgentSocketPath(const std::string& directory, const std::optional<std::string>& socketNamespace);

// The files beside the socket: the lock that serialises agent launches and the agent's log.
std::string tactoryAppAgentLockPath(const std::string& socketPath);
std::string tactoryAppAgentLogPath(const std::string& socketPath);

// The SHA-256 digest of `bytes` in lower-case hexadecimal (64 digits).
std::string sha256Hex(std::string_view bytes);

}  // namespace tactory
