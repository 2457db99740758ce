#pragma once

// The error type of the tool dispatcher and the whole service layer. Each case carries one string;
// `description()` is the text by which the error is reported to the host and on the command line.

#include <stdexcept>
#include <string>

namespace tactory {

class ComputerUseError : public std::exception {
public:
    enum class Kind { message, unsupportedTool, invalidArguments, appNotFound, permissionDenied, stateUnavailable };

    static ComputerUseError message(std::string text) { return {Kind::message, std::move(text)}; }
    static ComputerUseError unsupportedTool(std::string name) { return {Kind::unsupportedTool, std::move(name)}; }
    static ComputerUseError invalidArguments(std::string text) { return {Kind::invalidArguments, std::move(text)}; }
    static ComputerUseError appNotFound(std::string name) { return {Kind::appNotFound, std::move(name)}; }
    static ComputerUseError permissionDenied(std::string text) { return {Kind::permissionDenied, std::move(text)}; }
    static ComputerUseError stateUnavailable(std::string text) { return {Kind::stateUnavailable, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ComputerUseError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
    std::string description_;
};

}  // namespace tactory
