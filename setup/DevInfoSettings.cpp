// The per-device filter settings: the lower-filter entry and the "bInterval" rate override in the
// device's driver key (the registry contract with lentrix.sys), the rate table, and the restart.
#include "setup/DevInfo.h"
#include "setup/LibHelper.h"

#include <cstring>

const char* const FrameRateLabels[RateIndexCount] = {"Default", "1000", "500", "250", "125", "62", "31"};

namespace {

// Frames of 1 ms between polls; 0 means "no override" and deletes the value.
const DWORD FrameRateValues[RateIndexCount] = {0, 1, 2, 4, 8, 16, 32};

const char* const RateOverrideValueName = "bInterval";
const char* const LowerFiltersValueName = "LowerFilters";
const DWORD LowerFiltersProbeSize = 1024;

// NT lists name services; the 9x family lists driver files.
const char* FilterEntryName() { return IsNTPlatform() ? "lentrix" : "lentrix.sys"; }

bool IsFilterEntry(const std::string& entry, const char* name)
{
    return LowerAscii(entry) == name;
}

// The registry key of the device, opened anew by every operation and closed before it returns.
// Reads ask only to read: a user without administrator rights reads what the device has.
class DeviceKey {
public:
    DeviceKey(TDevice& device, DWORD keyType, REGSAM access)
        : key_(os::SetupDiOpenDevRegKey(device.DevInfoSet, &device.DevInfoData, DICS_FLAG_GLOBAL, 0, keyType, access))
    {
    }
    ~DeviceKey()
    {
        if (IsOpen()) os::RegCloseKey(key_);
    }
    DeviceKey(const DeviceKey&) = delete;
    DeviceKey& operator=(const DeviceKey&) = delete;
    bool IsOpen() const { return key_ != InvalidKeyHandle() && key_ != nullptr; }
    HKEY Get() const { return key_; }

private:
    HKEY key_;
};

// NULs become line breaks and the text is split the way the framework's string list splits
// text: a line ends at CR, LF or CR LF, and a final break adds no empty line.
TStringList SplitFilterData(const std::string& data)
{
    TStringList list;
    std::string line;
    bool open = false;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i] == '\0' ? '\r' : data[i];
        if (c == '\r' || c == '\n') {
            list.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) list.push_back(line);
    while (!list.empty() && list.back().empty()) list.pop_back();
    return list;
}

// Reads the device's lower-filter data whole, however long: the first read uses the usual
// 1,024-byte buffer and a longer list is read again at the size the platform asks for. False
// when the data could not be read whole; a list that is not there reads as empty and whole.
bool ReadLowerFilterData(TDevice& device, std::string& data)
{
    data.clear();
    std::string buffer(LowerFiltersProbeSize, '\0');
    if (IsNTPlatform()) {
        DWORD type = 0, required = 0;
        BOOL ok = os::SetupDiGetDeviceRegistryPropertyA(device.DevInfoSet, &device.DevInfoData, SPDRP_LOWERFILTERS,
                                                        &type, reinterpret_cast<BYTE*>(&buffer[0]),
                                                        static_cast<DWORD>(buffer.size()), &required);
        if (!ok && os::GetLastError() == ERROR_INSUFFICIENT_BUFFER && required > buffer.size()) {
            buffer.assign(required, '\0');
            ok = os::SetupDiGetDeviceRegistryPropertyA(device.DevInfoSet, &device.DevInfoData, SPDRP_LOWERFILTERS,
                                                       &type, reinterpret_cast<BYTE*>(&buffer[0]),
                                                       static_cast<DWORD>(buffer.size()), &required);
        }
        if (!ok) return os::GetLastError() == ERROR_INVALID_DATA;  // the property is not set
        data.assign(buffer, 0, required < buffer.size() ? required : buffer.size());
        return true;
    }
    DeviceKey key(device, DIREG_DEV, KEY_READ);
    if (!key.IsOpen()) return os::GetLastError() == ERROR_KEY_DOES_NOT_EXIST;  // no key, no list
    DWORD type = 0, size = static_cast<DWORD>(buffer.size());
    LSTATUS status = os::RegQueryValueExA(key.Get(), LowerFiltersValueName, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&buffer[0]), &size);
    if (status == ERROR_MORE_DATA && size > buffer.size()) {
        buffer.assign(size, '\0');
        status = os::RegQueryValueExA(key.Get(), LowerFiltersValueName, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&buffer[0]), &size);
    }
    if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND;
    data.assign(buffer, 0, size < buffer.size() ? size : buffer.size());
    return true;
}

bool ReadLowerFilters(TDevice& device, TStringList& list)
{
    std::string data;
    bool whole = ReadLowerFilterData(device, data);
    list = SplitFilterData(data);
    return whole;
}

}  // namespace

DWORD TDevice::GetRateOverride()
{
    DeviceKey key(*this, DIREG_DRV, KEY_READ);
    if (!key.IsOpen()) return 0;
    DWORD value = 0, size = sizeof value;
    LSTATUS status = os::RegQueryValueExA(key.Get(), RateOverrideValueName, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&value), &size);
    if (status != ERROR_SUCCESS || size != sizeof value) return 0;
    return value;
}

void TDevice::SetRateOverride(DWORD value)
{
    DeviceKey key(*this, DIREG_DRV, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return;
    if (value != 0) {
        BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
        os::RegSetValueExA(key.Get(), RateOverrideValueName, 0, REG_DWORD, bytes, sizeof bytes);
    } else {
        os::RegDeleteValueA(key.Get(), RateOverrideValueName);
    }
}

DWORD TDevice::GetRateIndex()
{
    if (RateIndexKnown) return RateIndex;
    DWORD value = GetRateOverride();
    DWORD index = MaxRateIndex;
    if (IsHighSpeed()) {
        index = value > MaxRateIndex ? MaxRateIndex : value;
    } else {
        for (DWORD i = 0; i < RateIndexCount; ++i) {
            if (FrameRateValues[i] >= value) {
                index = i;
                break;
            }
        }
    }
    RateIndex = index;
    RateIndexKnown = true;
    return index;
}

void TDevice::SetRateIndex(DWORD index)
{
    RateIndexKnown = false;
    DWORD i = index > MaxRateIndex ? MaxRateIndex : index;
    SetRateOverride(IsHighSpeed() ? i : FrameRateValues[i]);
}

std::string RateLabel(bool exponentIntervals, DWORD index)
{
    DWORD i = index > MaxRateIndex ? MaxRateIndex : index;
    if (exponentIntervals && i > 0) return std::to_string(8000u >> (i - 1));
    return FrameRateLabels[i];
}

std::string TDevice::GetRateText()
{
    DWORD i = GetRateIndex();
    return RateLabel(IsHighSpeed(), i);
}

TStringList TDevice::GetLowerFilters()
{
    TStringList list;
    ReadLowerFilters(*this, list);
    return list;
}

void TDevice::SetLowerFilters(TStringList& list)
{
    while (!list.empty() && list.back().empty()) list.pop_back();
    std::string data;
    for (const auto& entry : list) {
        data += entry;
        data += '\0';
    }
    if (!data.empty()) data += '\0';
    const BYTE* bytes = data.empty() ? nullptr : reinterpret_cast<const BYTE*>(data.data());
    DWORD size = static_cast<DWORD>(data.size());
    if (IsNTPlatform()) {
        os::SetupDiSetDeviceRegistryPropertyA(DevInfoSet, &DevInfoData, SPDRP_LOWERFILTERS, bytes, size);
        return;
    }
    DeviceKey key(*this, DIREG_DEV, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return;
    if (bytes)
        os::RegSetValueExA(key.Get(), LowerFiltersValueName, 0, REG_MULTI_SZ, bytes, size);
    else
        os::RegDeleteValueA(key.Get(), LowerFiltersValueName);
}

std::string TDevice::GetLowerFiltersText()
{
    std::string text;
    for (const auto& entry : GetLowerFilters()) {
        text += entry;
        text += ',';
    }
    if (!text.empty()) text.pop_back();
    return text;
}

bool TDevice::IsFilterPresent()
{
    if (FilterPresentKnown) return FilterPresent;
    const char* name = FilterEntryName();
    bool present = false;
    for (const auto& entry : GetLowerFilters()) {
        if (IsFilterEntry(entry, name)) {
            present = true;
            break;
        }
    }
    FilterPresent = present;
    FilterPresentKnown = true;
    return present;
}

bool TDevice::ReadFilterPresent(bool& present)
{
    present = false;
    TStringList list;
    if (!ReadLowerFilters(*this, list)) return false;
    const char* name = FilterEntryName();
    for (const auto& entry : list) present = present || IsFilterEntry(entry, name);
    return true;
}

void TDevice::SetFilterPresent(bool present)
{
    FilterPresentKnown = false;
    TStringList list;
    // A list that cannot be read whole is left as it is: writing it back would drop filters.
    if (!ReadLowerFilters(*this, list)) return;
    const char* name = FilterEntryName();
    bool changed = false, found = false;
    for (size_t i = list.size(); i-- > 0;) {
        if (!IsFilterEntry(list[i], name)) continue;
        found = true;
        if (!present) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    if (present && !found) {
        list.insert(list.begin(), name);
        changed = true;
    }
    if (changed) SetLowerFilters(list);
}

bool RestartDevice(TDevice& device)
{
    SP_PROPCHANGE_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_PROPCHANGE;
    params.Scope = DICS_FLAG_CONFIGSPECIFIC;
    params.HwProfile = 0;
    if (!os::SetupDiSetClassInstallParamsA(device.DevInfoSet, &device.DevInfoData, &params.ClassInstallHeader,
                                           sizeof params))
        return false;
    return os::SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, device.DevInfoSet, &device.DevInfoData) != FALSE;
}
