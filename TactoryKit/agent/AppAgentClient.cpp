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

const char* const appAgentLostAfterSendingMessage =
    "Tactory.app agent ended after it received the request, so the request may have been carried out: "
    "check the app's state before retrying it.";

std::unique_ptr<AppAgentSocketClient> AppAgentSocketClient::connect(const std::string& path, bool* busy) {
    if (busy) *busy = false;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return nullptr;
    if (auto problem = privateSocketProblem(path, status, ::geteuid())) throw ComputerUseError::message(*problem);
    auto connection = connectLocalSocketWithin(path, localSocketConnectTimeoutMilliseconds);
    if (busy) *busy = connection.busy;
    FileDescriptor socket = std::move(connection.descriptor);
    if (!socket.valid()) return nullptr;
    if (auto problem = peerUserProblem(peerUserID(socket.get()), ::geteuid())) {
        throw ComputerUseError::message("Refusing the app agent at " + path + ": " + *problem + ".");
    }
    return std::make_unique<AppAgentSocketClient>(std::move(socket));
}

json AppAgentSocketClient::request(const json& request, std::optional<Milliseconds> responseTimeout) {
    if (!usable()) throw ComputerUseError::message("Tactory.app agent closed the connection.");
    lastOutcome_ = Outcome::notSent;
    std::string line = encodeAppAgentRequest(request);
    if (line.size() > AppAgentLimits::maxRequestLineBytes) {
        // Nothing was sent, so the connection and the agent's session go on.
        lastOutcome_ = Outcome::refused;
        throw ComputerUseError::message("The request is longer than the app agent accepts (" +
                                        std::to_string(AppAgentLimits::maxRequestLineBytes) + " bytes).");
    }
    if (!writeAgentLine(socket_.get(), line, AppAgentLimits::stallTimeout)) {
        throw ComputerUseError::message("Tactory.app agent closed the connection.");
    }
    auto read = reader_.readLine(responseTimeout, AppAgentLimits::stallTimeout);
    switch (read.status) {
        case AgentLineReader::Status::line: {
            // A whole line came back, so the connection stays in step even when the line is an error.
            lastOutcome_ = Outcome::refused;
            json response = decodeAppAgentResponse(std::move(read.line));
            lastOutcome_ = Outcome::answered;
            return response;
        }
        case AgentLineReader::Status::tooLong:
            lastOutcome_ = Outcome::lostAfterSending;
            throw ComputerUseError::message("The app agent's response is longer than the client accepts.");
        case AgentLineReader::Status::timedOut:
            lastOutcome_ = Outcome::timedOut;
            throw ComputerUseError::message("Tactory.app agent did not answer in time.");
        case AgentLineReader::Status::endOfStream:
        case AgentLineReader::Status::failed:
            break;
    }
    lastOutcome_ = Outcome::lostAfterSending;
    throw ComputerUseError::message(appAgentLostAfterSendingMessage);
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
