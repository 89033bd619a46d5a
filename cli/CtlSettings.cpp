// export and import: the filter and rate of the devices in a JSON file of ours, to give a PC its
// settings back after a reinstall, or another PC the same ones.
//
//   {"format": "lentrix settings", "version": 1,
//    "devices": [{"instanceId": "USB\\VID_046D&PID_C077\\5&fd40201&0&1", "vidPid": "046D:C077",
//                 "name": "USB Input Device", "filter": true, "rate": "1000"}]}
//
// One entry for every present device that has the filter or a rate other than Default; "rate" is
// the label of the grid's "Rate" column (the rate in Hz for the device's speed), "interface" the
// number of a composite device's interfaceNumber. Import makes every present device's settings those of
// the file: a device it does not name ends without the filter at Default. It changes nothing
// unless every entry is valid and names one device of this PC.
#include "cli/CtlCommands.h"

#include "setup/LibHelper.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <set>

namespace ctl {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* const Format = "lentrix settings";
constexpr int FormatVersion = 1;
// Far above any PC's devices: a larger file is not one of ours.
constexpr size_t LargestFile = 16u << 20;
constexpr int AllDevices = 6;

struct Entry {
    std::string where;  // "devices[2]", for messages
    std::string instanceId;
    std::string vidPid;
    std::string interfaceNumber;
    bool filter = false;
    std::string rate;
    TDevice* device = nullptr;
};

struct NotOurs : Failure {
    NotOurs(const std::string& file, const std::string& why)
        : Failure(file + " is not a settings file of lentrix: " + why)
    {
    }
};

bool IsHexText(const std::string& text)
{
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Field(const json& entry, const char* name, const std::string& where, const std::string& file,
                  bool required)
{
    auto it = entry.find(name);
    if (it == entry.end()) {
        if (required) throw NotOurs(file, where + " has no \"" + name + "\"");
        return std::string();
    }
    if (!it->is_string()) throw NotOurs(file, where + "." + name + " is not a string");
    return it->get<std::string>();
}

std::vector<Entry> ReadEntries(const std::string& file, const std::string& text)
{
    if (text.size() > LargestFile) throw NotOurs(file, "it is larger than 16 MiB");
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) throw NotOurs(file, "it is not JSON");
    if (!document.is_object() || document.value("format", json()) != Format)
        throw NotOurs(file, std::string("it has no \"format\": \"") + Format + "\"");
    if (document.value("version", json()) != FormatVersion)
        throw NotOurs(file, "its \"version\" is not " + std::to_string(FormatVersion));
    for (const auto& item : document.items())
        if (item.key() != "format" && item.key() != "version" && item.key() != "devices")
            throw NotOurs(file, "\"" + item.key() + "\" is not a field of it");
    auto devices = document.find("devices");
    if (devices == document.end() || !devices->is_array()) throw NotOurs(file, "it has no \"devices\" list");
    static const std::set<std::string> known = {"instanceId", "vidPid", "interface", "name", "filter", "rate"};
    std::vector<Entry> entries;
    for (size_t i = 0; i < devices->size(); ++i) {
        const json& item = (*devices)[i];
        Entry entry;
        entry.where = "devices[" + std::to_string(i) + "]";
        if (!item.is_object()) throw NotOurs(file, entry.where + " is not an object");
        for (const auto& field : item.items())
            if (!known.count(field.key())) throw NotOurs(file, entry.where + "." + field.key() + " is not a field of a device");
        entry.instanceId = Field(item, "instanceId", entry.where, file, true);
        if (entry.instanceId.empty()) throw NotOurs(file, entry.where + ".instanceId is empty");
        entry.vidPid = UpperAscii(Field(item, "vidPid", entry.where, file, false));
        if (!entry.vidPid.empty() && (entry.vidPid.size() != 9 || entry.vidPid[4] != ':' ||
                                      !IsHexText(entry.vidPid.substr(0, 4)) || !IsHexText(entry.vidPid.substr(5))))
            throw NotOurs(file, entry.where + ".vidPid \"" + entry.vidPid + "\" is not VID:PID (such as 046D:C077)");
        entry.interfaceNumber = UpperAscii(Field(item, "interface", entry.where, file, false));
        if (!entry.interfaceNumber.empty() && (entry.interfaceNumber.size() != 2 || !IsHexText(entry.interfaceNumber)))
            throw NotOurs(file, entry.where + ".interface \"" + entry.interfaceNumber + "\" is not two hexadecimal digits");
        Field(item, "name", entry.where, file, false);
        auto filter = item.find("filter");
        if (filter == item.end() || !filter->is_boolean())
            throw NotOurs(file, entry.where + ".filter is not true or false");
        entry.filter = filter->get<bool>();
        entry.rate = Field(item, "rate", entry.where, file, true);
        entries.push_back(entry);
    }
    return entries;
}

bool SameDevice(const Entry& entry, TDevice& device)
{
    TVidPid id;
    return ParseVidPid(device.InstanceId, id) && id.vidPid == entry.vidPid && id.interfaceNumber == entry.interfaceNumber;
}

// Each entry's device: by its instance ID, exactly and then without regard to case; with
// --by-vid-pid an entry whose ID names no device takes the one device of its VID:PID (and
// interface) that no other entry names, when it is the only entry without a device for it.
void MatchDevices(const std::string& file, std::vector<Entry>& entries, TDeviceList& list, bool byVidPid)
{
    std::map<TDevice*, std::string> claimed;
    auto claim = [&](Entry& entry, TDevice* device) {
        auto it = claimed.find(device);
        if (it != claimed.end())
            throw Failure(file + ": " + it->second + " and " + entry.where + " both name " + device->InstanceId);
        claimed[device] = entry.where;
        entry.device = device;
    };
    std::string wanted;
    for (auto& entry : entries) {
        for (int i = 0; i < list.Count() && !entry.device; ++i)
            if (Utf8(list.GetDevice(i)->InstanceId) == entry.instanceId) claim(entry, list.GetDevice(i));
        for (int i = 0; i < list.Count() && !entry.device; ++i)
            if (UpperAscii(Utf8(list.GetDevice(i)->InstanceId)) == UpperAscii(entry.instanceId))
                claim(entry, list.GetDevice(i));
    }
    for (auto& entry : entries) {
        if (entry.device) continue;
        std::string missing = file + ": " + entry.where + ": no USB device of this PC has the instance ID " +
                              entry.instanceId;
        if (!byVidPid) throw Failure(missing + " (--by-vid-pid finds a device of the same VID:PID)");
        if (entry.vidPid.empty()) throw Failure(missing + ", and the entry has no VID:PID");
        std::vector<TDevice*> candidates;
        for (int i = 0; i < list.Count(); ++i)
            if (!claimed.count(list.GetDevice(i)) && SameDevice(entry, *list.GetDevice(i)))
                candidates.push_back(list.GetDevice(i));
        size_t rivals = 0;
        for (const auto& other : entries)
            if (!other.device && other.vidPid == entry.vidPid && other.interfaceNumber == entry.interfaceNumber) ++rivals;
        std::string what = entry.vidPid + (entry.interfaceNumber.empty() ? "" : " interface " + entry.interfaceNumber);
        if (candidates.empty()) throw Failure(missing + ", nor a device of " + what + " that no other entry names");
        if (candidates.size() > 1 || rivals > 1)
            throw Failure(missing + ": " + std::to_string(candidates.size()) + " device(s) of " + what + " for " +
                          std::to_string(rivals) + " entries, which cannot be told apart");
        claim(entry, candidates[0]);
    }
}

}  // namespace

void ExportSettings(Context& c, const std::string& file)
{
    TDeviceList list(AllDevices);
    ordered_json devices = ordered_json::array();
    for (int i = 0; i < list.Count(); ++i) {
        TDevice& device = *list.GetDevice(i);
        bool filter = device.IsFilterPresent();
        if (!filter && device.GetRateIndex() == 0) continue;
        ordered_json entry;
        entry["instanceId"] = Utf8(device.InstanceId);
        TVidPid id;
        if (ParseVidPid(device.InstanceId, id)) {
            entry["vidPid"] = id.vidPid;
            if (!id.interfaceNumber.empty()) entry["interface"] = id.interfaceNumber;
        }
        entry["name"] = Utf8(device.GetName());
        entry["filter"] = filter;
        entry["rate"] = device.GetRateText();
        devices.push_back(entry);
    }
    ordered_json document;
    document["format"] = Format;
    document["version"] = FormatVersion;
    document["devices"] = devices;
    if (!WriteFileReplacing(file, document.dump(2) + "\n")) throw Failure("cannot write " + file);
    c.out << "exported the settings of " << devices.size() << " device(s) to " << file << '\n';
}

void ImportSettings(Context& c, const std::string& file, bool byVidPid)
{
    RequireAdministrator("import");
    std::vector<Entry> entries = ReadEntries(file, c.ReadFile(file));
    TDeviceList list(AllDevices);
    MatchDevices(file, entries, list, byVidPid);

    struct Change {
        TDevice* device;
        bool filter;
        DWORD row;
    };
    std::vector<Change> changes;
    for (int i = 0; i < list.Count(); ++i) {
        Change change{list.GetDevice(i), false, 0};
        for (const auto& entry : entries) {
            if (entry.device != change.device) continue;
            change.filter = entry.filter;
            if (!RateLabelRow(*change.device, entry.rate, change.row))
                throw Failure(file + ": " + entry.where + ": \"" + entry.rate + "\" is no rate of " +
                              change.device->InstanceId + " at its speed");
        }
        changes.push_back(change);
    }

    // The window's checks for every filter that goes on and every rate that is overclocked, before
    // anything is written.
    std::vector<std::string> refused;
    for (const auto& change : changes) {
        CommandLineAnswers answers(c, *change.device, refused);
        if (change.filter && !change.device->IsFilterPresent() && !PassFilterChecks(*change.device, answers)) continue;
        DWORD stored = 0;
        if (change.row != change.device->GetRateIndex() && IsOverclockingMove(*change.device, change.row, stored))
            answers.Confirm(OverclockingQuestion, false, true);
    }
    if (!refused.empty()) throw Refusal{refused};

    unsigned changed = 0;
    for (const auto& change : changes) {
        TDevice& device = *change.device;
        if (device.IsFilterPresent() != change.filter) {
            c.result.changed = true;
            device.SetFilterPresent(change.filter);
            if (device.IsFilterPresent() != change.filter)
                throw Failure("the lower-filter list of " + device.InstanceId + " could not be changed");
            c.out << "filter " << (change.filter ? "on" : "off") << ": " << device.InstanceId << '\n';
            ++changed;
        }
        if (device.GetRateIndex() != change.row) {
            c.result.changed = true;
            device.SetRateIndex(change.row);
            if (device.GetRateIndex() != change.row) throw Failure("the rate of " + device.InstanceId + " could not be stored");
            c.out << "rate " << device.GetRateText() << ": " << device.InstanceId << '\n';
            ++changed;
        }
    }
    if (changed == 0) c.out << "the devices have the settings of " << file << " already\n";
}

}  // namespace ctl
