#include "sim/core.h"
#include "sim/devices/devices.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// An open key: what it refers to and the access it was opened with.
struct KeyHandle {
    // Shared with the tree, so the key object lives at least as long as the open handle.
    std::shared_ptr<RegKey> key;
    // Stored as asked for at opening and tested later by the value calls, not by the open itself.
    REGSAM access;
};

}  // namespace

// The pointer goes into the values vector, so use it before a value is added or deleted. The empty
// name is how the os calls address a key's default value.
RegValue* RegKey::FindValue(const std::string& valueName)
{
    for (auto& v : values)
        if (SameName(v.first, valueName)) return &v.second;
    return nullptr;
}

// Replacing a value keeps its position and the letter case of its first name; only type and data
// change.
void RegKey::SetValue(const std::string& valueName, RegValue value)
{
    if (RegValue* existing = FindValue(valueName)) {
        *existing = std::move(value);
        return;
    }
    values.emplace_back(valueName, std::move(value));
}

bool RegKey::DeleteValue(const std::string& valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->first, valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

static std::string UpperName(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// byName is keyed by the upper-cased name, so every lookup and insertion must go through
// UpperName.
std::shared_ptr<RegKey> RegKey::FindSubkey(const std::string& subkeyName) const
{
    auto it = byName.find(UpperName(subkeyName));
    return it == byName.end() ? nullptr : it->second;
}

// An existing key is returned under the name it was created with, even if the letter case differs.
std::shared_ptr<RegKey> RegKey::CreateSubkey(const std::string& subkeyName)
{
    if (auto existing = FindSubkey(subkeyName)) return existing;
    auto key = std::make_shared<RegKey>();
    key->name = subkeyName;
    // The key goes into both containers: subkeys holds the creation order, byName serves the
    // lookups. A key in only one of them would be missed by either a walk or a search.
    subkeys.push_back(key);
    byName[UpperName(subkeyName)] = key;
    return key;
}

// The terminating zero is part of the data, so "AB" is stored as 3 bytes and empty text as 1.
RegValue StringValue(const std::string& text, DWORD type)
{
    RegValue v;
    v.type = type;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

// Each entry gets its own zero and the list one more: A and BC become A 0 B C 0 0, 6 bytes. An
// empty entry would read back as the end of the list.
RegValue MultiStringValue(const std::vector<std::string>& entries)
{
    RegValue v;
    v.type = REG_MULTI_SZ;
    for (const auto& e : entries) {
        v.data.insert(v.data.end(), e.begin(), e.end());
        v.data.push_back(0);
    }
    v.data.push_back(0);
    return v;
}

RegValue DwordValue(DWORD value)
{
    RegValue v;
    v.type = REG_DWORD;
    // Lowest byte first, as Windows stores a REG_DWORD: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(value >> (8 * i)));
    return v;
}

std::vector<std::string> SplitMultiString(const std::vector<BYTE>& data)
{
    std::vector<std::string> entries;
    std::string entry;
    for (BYTE b : data) {
        if (b == 0) {
            // An empty entry is the list's closing zero; bytes after it are ignored.
            if (entry.empty()) break;
            entries.push_back(entry);
            entry.clear();
        } else {
            entry += static_cast<char>(b);
        }
    }
    // Data without its final zeros still yields its last entry.
    if (!entry.empty()) entries.push_back(entry);
    return entries;
}

Registry::Registry()
    : classesRoot_(std::make_shared<RegKey>()), currentUser_(std::make_shared<RegKey>()),
      localMachine_(std::make_shared<RegKey>())
{
    classesRoot_->name = "HKEY_CLASSES_ROOT";
    currentUser_->name = "HKEY_CURRENT_USER";
    localMachine_->name = "HKEY_LOCAL_MACHINE";
    // Create reaches HKLM through Root, so the root keys must already be set here.
    Create("HKLM\\SYSTEM\\CurrentControlSet\\Enum");
    Create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class");
    Create("HKLM\\SYSTEM\\CurrentControlSet\\Services");
}

// Null means the handle is not a predefined one; Resolve then looks it up among the open handles.
std::shared_ptr<RegKey> Registry::Root(HKEY predefined) const
{
    if (predefined == HKEY_LOCAL_MACHINE) return localMachine_;
    if (predefined == HKEY_CURRENT_USER) return currentUser_;
    if (predefined == HKEY_CLASSES_ROOT) return classesRoot_;
    return nullptr;
}

namespace {
std::shared_ptr<RegKey> RootOfName(const std::string& name, const Registry& registry)
{
    if (SameName(name, "HKLM") || SameName(name, "HKEY_LOCAL_MACHINE")) return registry.Root(HKEY_LOCAL_MACHINE);
    if (SameName(name, "HKCU") || SameName(name, "HKEY_CURRENT_USER")) return registry.Root(HKEY_CURRENT_USER);
    if (SameName(name, "HKCR") || SameName(name, "HKEY_CLASSES_ROOT")) return registry.Root(HKEY_CLASSES_ROOT);
    return nullptr;
}
}  // namespace

// An empty relative path returns base itself, which RegOpenKeyExA uses for a null or empty subkey
// name. The first missing part ends the walk with null.
std::shared_ptr<RegKey> Registry::Find(const std::shared_ptr<RegKey>& base, const std::string& relative) const
{
    auto key = base;
    for (const auto& part : SplitPath(relative)) {
        if (!key) break;
        key = key->FindSubkey(part);
    }
    return key;
}

// Parts that exist are reused and the others created, so repeating a call changes nothing. Base
// must not be null.
std::shared_ptr<RegKey> Registry::Create(const std::shared_ptr<RegKey>& base, const std::string& relative)
{
    auto key = base;
    for (const auto& part : SplitPath(relative)) key = key->CreateSubkey(part);
    return key;
}

std::shared_ptr<RegKey> Registry::Find(const std::string& path) const
{
    auto parts = SplitPath(path);
    if (parts.empty()) return nullptr;
    auto root = RootOfName(parts[0], *this);
    if (!root) return nullptr;
    // Cuts off everything through the root's name. For \HKLM\SYSTEM the name starts at 1 and is 4
    // long, so \SYSTEM is left, whose leading backslash SplitPath drops.
    return Find(root, path.substr(path.find(parts[0]) + parts[0].size()));
}

std::shared_ptr<RegKey> Registry::Create(const std::string& path)
{
    auto parts = SplitPath(path);
    if (parts.empty()) return nullptr;
    auto root = RootOfName(parts[0], *this);
    // An unknown root gives null; new roots are not created.
    if (!root) return nullptr;
    return Create(root, path.substr(path.find(parts[0]) + parts[0].size()));
}

bool WriteDeniedBelowLocalMachine(REGSAM access)
{
    const REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
    return (access & writeRights) && !machine().Part<ProcessToken>().HasAdministratorRights();
}

HKEY OpenRegistryHandle(const std::shared_ptr<RegKey>& key, REGSAM access)
{
    return static_cast<HKEY>(machine().Open(HandleKind::RegistryKey, std::make_shared<KeyHandle>(KeyHandle{key, access})));
}

std::string EnumKeyPath(const std::string& instanceId) { return "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + instanceId; }
std::string HardwareKeyPath(const std::string& instanceId) { return EnumKeyPath(instanceId) + "\\Device Parameters"; }
std::string DriverKeyPath(const std::string& driver)
{
    return "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
}

std::string GuidToString(const GUID& g, bool lowerCase)
{
    // 38 characters and the terminating zero take 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                                               : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ParseGuid(const std::string& text, GUID& g)
{
    unsigned d1, d2, d3, b[8];
    char close = 0;
    if (text.size() != 38) return false;
    // The pattern has 12 conversions: three leading fields, eight bytes and the closing character.
    // Reading that character with %c is what lets the brace be checked, as sscanf does not report
    // a mismatch in trailing literal text. The output GUID is untouched on failure.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                    &b[4], &b[5], &b[6], &b[7], &close) != 12 || close != '}')
        return false;
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

}  // namespace sim

namespace os {

namespace {

sim::Registry& registry() { return sim::machine().Part<sim::Registry>(); }

// The key a handle stands for: a predefined root (full access) or an open key.
bool Resolve(HKEY handle, sim::KeyHandle& out)
{
    if (auto root = registry().Root(handle)) {
        out = sim::KeyHandle{root, KEY_ALL_ACCESS};
        return true;
    }
    // The handle kind is part of the lookup, so a device set's handle is not taken for a key.
    auto open = sim::machine().Get<sim::KeyHandle>(handle, sim::HandleKind::RegistryKey);
    if (!open) return false;
    out = *open;
    return true;
}

// Registry calls return their error code, so when Enter refuses a call its error is fetched from
// the last-error value.
LSTATUS Faulted() { return static_cast<LSTATUS>(sim::GetLastError()); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result)
{
    if (!sim::machine().Enter("RegOpenKeyExA")) return Faulted();
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    sim::KeyHandle base;
    if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
    if (options & ~0x8u) return ERROR_INVALID_PARAMETER;  // only REG_OPTION_OPEN_LINK
    std::string path = subKey ? subKey : "";
    if (!path.empty() && path[0] == '\\') return ERROR_BAD_PATHNAME;
    auto found = registry().Find(base.key, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (key == HKEY_LOCAL_MACHINE && sim::WriteDeniedBelowLocalMachine(samDesired)) return ERROR_ACCESS_DENIED;
    *result = sim::OpenRegistryHandle(found, samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!sim::machine().Enter("RegQueryValueExA")) return Faulted();
    sim::KeyHandle open;
    if (!Resolve(key, open)) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    if (!(open.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    sim::RegValue* value = open.key->FindValue(valueName ? valueName : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    // The type is written before the size checks, so a caller gets it even with ERROR_MORE_DATA.
    if (type) *type = value->type;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (!dataSize) return ERROR_SUCCESS;
    if (!data) {
        *dataSize = size;
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a short buffer; the size written back tells the caller what to
    // allocate.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, value->data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!sim::machine().Enter("RegSetValueExA")) return Faulted();
    sim::KeyHandle open;
    if (!Resolve(key, open)) return ERROR_INVALID_HANDLE;
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (!(open.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!data && dataSize) return ERROR_NOACCESS;
    sim::RegValue value;
    value.type = type;
    // Bytes are stored as given: no terminator is added and the type is not checked against the
    // data.
    if (dataSize) value.data.assign(data, data + dataSize);
    open.key->SetValue(valueName ? valueName : "", std::move(value));
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    if (!sim::machine().Enter("RegDeleteValueA")) return Faulted();
    sim::KeyHandle open;
    if (!Resolve(key, open)) return ERROR_INVALID_HANDLE;
    if (!(open.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return open.key->DeleteValue(valueName ? valueName : "") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (!sim::machine().Enter("RegCloseKey")) return Faulted();
    // Predefined roots were not opened through the handle table, so closing one succeeds and
    // changes nothing.
    if (registry().Root(key)) return ERROR_SUCCESS;
    return sim::machine().Close(key, sim::HandleKind::RegistryKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace os
