#include "sim/profile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

struct Reader {
    std::string key;
    int order;
    ProfileSection read;
};

std::vector<Reader>& readers()
{
    static std::vector<Reader> all;
    return all;
}

}  // namespace

ProfileSectionRegistrar::ProfileSectionRegistrar(const char* key, int order, ProfileSection read)
{
    readers().push_back(Reader{key, order, std::move(read)});
}

void ApplyProfile(const nlohmann::json& profile)
{
    if (!profile.is_object()) throw std::runtime_error("a machine profile is a JSON object");
    for (const auto& item : profile.items()) {
        bool known = item.key() == "name" || item.key() == "comment";
        for (const auto& r : readers()) known = known || r.key == item.key();
        if (!known) throw std::runtime_error("unknown profile section \"" + item.key() + "\"");
    }
    std::vector<Reader> sorted = readers();
    std::stable_sort(sorted.begin(), sorted.end(), [](const Reader& a, const Reader& b) { return a.order < b.order; });
    for (const auto& r : sorted)
        if (profile.contains(r.key)) r.read(profile.at(r.key), profile);
}

}  // namespace sim
