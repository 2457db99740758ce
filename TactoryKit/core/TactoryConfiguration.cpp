/*
 * Collects the settings whose names carry the prefix, from a map or an environment block, into a
 * sorted map that value() looks up by full name, prefix included.
 */
#include "TactoryConfiguration.h"

#include <unistd.h>

namespace tactory {

TactoryConfiguration::TactoryConfiguration(const Values& values) {
    for (const auto& [name, value] : values) {
        if (name.starts_with(tactoryConfigurationPrefix)) values_.emplace(name, value);
    }
}

TactoryConfiguration TactoryConfiguration::fromEnvironment(const char* const* environment) {
    TactoryConfiguration configuration;
    for (auto entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with(tactoryConfigurationPrefix)) continue;
        // The split is at the first equals sign, so TACTORY_A=b=c gives the value "b=c", and
        // TACTORY_A= gives an empty value that still counts as present.
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // The first definition of a name wins, as getenv sees it.
        configuration.values_.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return configuration;
}

TactoryConfiguration TactoryConfiguration::fromProcessEnvironment() { return fromEnvironment(environ); }

std::optional<std::string_view> TactoryConfiguration::value(std::string_view name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    // The view points into the stored string, so it must not outlive this configuration.
    return std::string_view(found->second);
}

}  // namespace tactory
