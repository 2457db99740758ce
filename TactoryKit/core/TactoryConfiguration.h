#pragma once

// The TACTORY_* settings one piece of work runs under. A command line reads them from its own
// environment; the app agent takes them from each forwarded request, so one request's settings
// never leak into another's and the agent's own environment is never changed.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tactory {

// The prefix of every setting's name.
inline constexpr std::string_view tactoryConfigurationPrefix = "TACTORY_";

class TactoryConfiguration {
public:
    using Values = std::map<std::string, std::string, std::less<>>;

    TactoryConfiguration() = default;
    // Keeps only the names that begin with the prefix.
    explicit TactoryConfiguration(const Values& values);

    // The TACTORY_* variables of an environment block ("NAME=value" strings, null-terminated).
    static TactoryConfiguration fromEnvironment(const char* const* environment);
    // The same, of this process's environment now.
    static TactoryConfiguration fromProcessEnvironment();

    std::optional<std::string_view> value(std::string_view name) const;
    const Values& values() const { return values_; }

    friend bool operator==(const TactoryConfiguration&, const TactoryConfiguration&) = default;

private:
    Values values_;
};

}  // namespace tactory
