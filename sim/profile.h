// Machine profiles (JSON) are read section by section: each part of the simulated PC registers
// the top-level keys it understands, and ApplyProfile hands each key present to its part.
//
// Every reader checks what it reads through ProfileValue, so that a mistake anywhere ends in one
// kind of message: "<json path>: <what is wrong, in words>", for example
//   devices.controllers[0].rootHub.devices[1].port: 5 is beyond the hub's 2 ports
// The format is written down in sim/PROFILES.md.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// A profile that does not describe a PC; what() is the whole message, path and all.
class ProfileError : public std::runtime_error {
public:
    ProfileError(const std::string& path, const std::string& problem);
    const std::string& Path() const { return path_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string path_, problem_;
};

// One value of a profile and where it stands in it. Accessors check the JSON type and range of
// what they return and raise ProfileError naming this path.
class ProfileValue {
public:
    ProfileValue(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

    const nlohmann::json& Json() const { return *value_; }
    const std::string& Path() const { return path_; }
    [[noreturn]] void Fail(const std::string& problem) const;

    bool IsNull() const { return value_->is_null(); }
    bool IsString() const { return value_->is_string(); }
    bool IsArray() const { return value_->is_array(); }
    bool IsObject() const { return value_->is_object(); }

    // Objects. Has() is true for a member that is present, null included. Field() of a missing
    // member raises "<path>: the field "x" is missing".
    const ProfileValue& Object() const;
    bool Has(const char* key) const;
    ProfileValue Field(const char* key) const;
    std::optional<ProfileValue> Optional(const char* key) const;
    // Every member not listed raises "<path>.key: not a field of <what>", with the likeliest
    // intended name when one is close. Any object may also carry a "comment" string.
    const ProfileValue& Fields(const std::vector<std::string>& known, const char* what) const;
    std::vector<std::pair<std::string, ProfileValue>> Members() const;

    // Arrays.
    std::vector<ProfileValue> Items() const;

    // Scalars.
    std::string String() const;
    std::string NonEmptyString() const;
    bool Bool() const;
    // A whole number from min to max. Out of range raises "<v> is not <range>" with the range
    // in words, such as "a port number (1 to 255)", or else "<v> is out of range (min to max)".
    uint64_t Unsigned(uint64_t min, uint64_t max, const char* range = nullptr) const;
    // Exactly `digits` hex digits, as a USB ID or revision: "046D", "c077".
    unsigned HexId(unsigned digits) const;
    // Hex bytes, spaces between them allowed: "09 02 22 00".
    std::vector<uint8_t> HexBytes() const;
    // One of the names; anything else raises, listing them.
    std::string OneOf(std::initializer_list<const char*> names, const char* what) const;
    std::vector<std::string> Strings() const;

    // Optional members with a fallback when absent (null is not absent: it fails the type).
    std::string StringOr(const char* key, const std::string& fallback) const;
    bool BoolOr(const char* key, bool fallback) const;
    uint64_t UnsignedOr(const char* key, uint64_t fallback, uint64_t min, uint64_t max, const char* range = nullptr) const;

    // The value in words, for messages: the number 7, the string "abc", an array, ...
    static std::string Describe(const nlohmann::json& value);

private:
    const nlohmann::json* value_;
    std::string path_;
};

// Parses profile text; bad JSON and a key given twice in one object raise ProfileError with
// the line and column or the path.
nlohmann::json ParseProfileText(const std::string& text);

using ProfileSection = std::function<void(const nlohmann::json& section, const nlohmann::json& profile)>;

// Registers a section reader; use it from a static object in the part's own source file.
// Lower order runs first (devices need their drivers' services and files in place, say).
struct ProfileSectionRegistrar {
    ProfileSectionRegistrar(const char* key, int order, ProfileSection read);
};

// The registered section keys, sorted.
std::vector<std::string> ProfileSections();

// Hands every registered section that the profile holds to its reader, by order. Unknown
// top-level keys raise ProfileError, so a typo in a fixture does not pass silently; so does
// any other error of a reader, with the section's name as its path.
void ApplyProfile(const nlohmann::json& profile);

}  // namespace sim
