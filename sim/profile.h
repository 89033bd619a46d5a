// Machine profiles (JSON) are read section by section: each part of the simulated PC registers
// the top-level keys it understands, and ApplyProfile hands each key present to its part.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace sim {

using ProfileSection = std::function<void(const nlohmann::json& section, const nlohmann::json& profile)>;

// Registers a section reader; use it from a static object in the part's own source file.
// Lower order runs first (devices need their drivers' services and files in place, say).
struct ProfileSectionRegistrar {
    ProfileSectionRegistrar(const char* key, int order, ProfileSection read);
};

// Hands every registered section that the profile holds to its reader, by order. Unknown
// top-level keys raise std::runtime_error, so a typo in a fixture does not pass silently.
void ApplyProfile(const nlohmann::json& profile);

}  // namespace sim
