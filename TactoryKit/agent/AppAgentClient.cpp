/*
 * Opens a connection to a listening agent and exchanges one JSON line for another over it. The
 * socket file is checked before connecting and the peer's user after, so both checks have passed
 * before a client exists or a request is sent. isCurrentAgent is itself a request, and compares
 * the answer with the bundle and environment on this side.
 */
#include "AppAgentClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include "AppAgentIdentity.h"
#include "AppAgentProtocol.h"
#include "AppAgentSocketDirectory.h"
#include "ComputerUseError.h"

namespace tactory {

using nlohmann::json;

// The reader borrows the descriptor that socket_ owns. It takes the number from the member, as the
// parameter has been moved from, which relies on socket_ being declared before reader_.
AppAgentSocketClient::AppAgentSocketClient(FileDescriptor socket)
    : socket_(std::move(socket)), reader_(socket_.get(), AppAgentLimits::maxResponseLineBytes) {}

std::unique_ptr<AppAgentSocketClient> AppAgentSocketClient::connect(const std::string& path) {
    struct stat status {};
    // lstat does not follow a symbolic link, so a link at the path is judged as a link and not as
    // its target.
    if (::lstat(path.c_str(), &status) != 0) return nullptr;
    if (auto problem = privateSocketProblem(path, status, ::geteuid())) throw ComputerUseError::message(*problem);
    FileDescriptor socket = connectLocalSocket(path);
    if (!socket.valid()) return nullptr;
    if (auto problem = peerUserProblem(peerUserID(socket.get()), ::geteuid())) {
        throw ComputerUseError::message("Refusing the app agent at " + path + ": " + *problem + ".");
    }
    return std::make_unique<AppAgentSocketClient>(std::move(socket));
}

json AppAgentSocketClient::request(const json& request, std::optional<Milliseconds> responseTimeout) {
    std::string line = encodeAppAgentRequest(request);
    if (!writeAgentLine(socket_.get(), line, AppAgentLimits::stallTimeout)) {
        throw ComputerUseError::message("Tactory.app agent closed the connection.");
    }
    auto read = reader_.readLine(responseTimeout, AppAgentLimits::stallTimeout);
    switch (read.status) {
        case AgentLineReader::Status::line:
            return decodeAppAgentResponse(std::move(read.line));
        case AgentLineReader::Status::tooLong:
            throw ComputerUseError::message("The app agent's response is longer than the client accepts.");
        case AgentLineReader::Status::timedOut:
            throw ComputerUseError::message("Tactory.app agent did not answer in time.");
        case AgentLineReader::Status::endOfStream:
        case AgentLineReader::Status::failed:
            break;
    }
    // A closed stream and a failed read are both passed on as an absent line, leaving the outcome
    // to decodeAppAgentResponse.
    return decodeAppAgentResponse(std::nullopt);
}

bool AppAgentSocketClient::isCurrentAgent(const std::string& bundlePath) {
    json info = request(appAgentInfoRequest(), AppAgentLimits::quickAnswerTimeout);
    // Stays empty when the bundle names no executable or the file cannot be examined; the age
    // comparison is then skipped.
    std::optional<double> modified;
    if (auto executable = appAgentExecutableURL(bundlePath)) modified = fileModificationTime(*executable);
    return isCurrentAppAgent(info, bundlePath, modified, appAgentDesktopEnvironment(environ));
}

}  // namespace tactory
