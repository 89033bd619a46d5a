// The device list of one category: the present USB devices that pass the category's test, in
// enumeration order, with the two device information sets their records use.
#include "setup/DevInfo.h"

#include "ui/Exception.h"

#include <cstdio>
#include <string>

const char* const DeviceCategoryLabels[DeviceCategoryCount] = {
    "Mice", "Keyboards", "Game Controllers", "HIDs", "with Interrupts", "USB", "All", "with LENTRIX", "with Problem",
};

namespace {

// Categories below this one enumerate the USB device interface; the others the USB enumerator.
constexpr int FirstEnumeratorCategory = 6;

// From the USB enumerator: USB devices, and other devnodes that sit directly on a hub.
bool PassesPreSelection(TDevice& device, int category)
{
    if (category < FirstEnumeratorCategory) return true;
    if (device.IsUsbDevice()) return true;
    if (device.IsUsbHub()) return false;
    return device.GetParentDevice()->IsUsbHub();
}

bool BelongsToCategory(TDevice& device, int category)
{
    switch (category) {
    case 0: return device.IsMouse();
    case 1: return device.IsKeyboard();
    case 2: return device.IsGameController();
    case 3: return device.IsHid();
    case 4: return device.HasInterruptPipes();
    case 5:
    case 6: return true;
    case 7: return device.IsFilterPresent();
    case 8: return device.HasProblem();
    default: throw Exception("Unknown Filter");
    }
}

}  // namespace

TDeviceList::TDeviceList() = default;

TDeviceList::TDeviceList(int category)
{
    try {
        if (category < FirstEnumeratorCategory)
            DevInfoSet = os::SetupDiGetClassDevsA(&os::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        else
            DevInfoSet = os::SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
        if (DevInfoSet == INVALID_HANDLE_VALUE) throw Exception("SetupDiGetClassDevs");
        OpenLookupSet();

        SP_DEVINFO_DATA data;
        for (DWORD member = 0;; ++member) {
            data = SP_DEVINFO_DATA();
            data.cbSize = sizeof(SP_DEVINFO_DATA);
            if (!os::SetupDiEnumDeviceInfo(DevInfoSet, member, &data)) break;
            // Owned here until appended: a test that raises frees the record on the way out.
            auto device = std::make_unique<TDevice>(DevInfoSet, data, LookupSet);
            if (PassesPreSelection(*device, category) && BelongsToCategory(*device, category))
                Items.push_back(std::move(device));
        }
    } catch (...) {
        Release();
        throw;
    }
}

std::unique_ptr<TDeviceList> TDeviceList::FilterHolders()
{
    auto list = std::make_unique<TDeviceList>();
    list->DevInfoSet = os::SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_ALLCLASSES);
    if (list->DevInfoSet == INVALID_HANDLE_VALUE) throw Exception("SetupDiGetClassDevs");
    list->OpenLookupSet();
    // A device missed here would lose its driver with the service: an enumeration that ends on an
    // error, or a lower-filter list that cannot be read, leaves no list at all.
    SP_DEVINFO_DATA data;
    for (DWORD member = 0;; ++member) {
        data = SP_DEVINFO_DATA();
        data.cbSize = sizeof(SP_DEVINFO_DATA);
        if (!os::SetupDiEnumDeviceInfo(list->DevInfoSet, member, &data)) {
            DWORD error = os::GetLastError();
            if (error != ERROR_NO_MORE_ITEMS) throw EOSError("SetupDiEnumDeviceInfo", error);
            break;
        }
        auto device = std::make_unique<TDevice>(list->DevInfoSet, data, list->LookupSet);
        bool present = false;
        if (!device->ReadFilterPresent(present))
            throw EOSError("The lower filters of " + device->InstanceId + " cannot be read", os::GetLastError());
        if (present) list->Items.push_back(std::move(device));
    }
    return list;
}

std::unique_ptr<TDeviceList> TDeviceList::ForInstance(const std::string& instanceId)
{
    auto list = std::make_unique<TDeviceList>();
    list->DevInfoSet = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (list->DevInfoSet == INVALID_HANDLE_VALUE) throw Exception("SetupDiCreateDeviceInfoList");
    list->OpenLookupSet();
    SP_DEVINFO_DATA data = SP_DEVINFO_DATA();
    data.cbSize = sizeof(SP_DEVINFO_DATA);
    if (os::SetupDiOpenDeviceInfoA(list->DevInfoSet, instanceId.c_str(), nullptr, 0, &data))
        list->Items.push_back(std::make_unique<TDevice>(list->DevInfoSet, data, list->LookupSet));
    return list;
}

TDeviceList::~TDeviceList() { Release(); }

void TDeviceList::OpenLookupSet()
{
    LookupSet = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (LookupSet == INVALID_HANDLE_VALUE) throw Exception("SetupDiCreateDeviceInfoList");
}

void TDeviceList::Release()
{
    if (DevInfoSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(DevInfoSet);
    if (LookupSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(LookupSet);
    DevInfoSet = INVALID_HANDLE_VALUE;
    LookupSet = INVALID_HANDLE_VALUE;
    Items.clear();
}

TDevice* TDeviceList::GetDevice(int index) const
{
    if (index < 0 || index >= Count()) {
        char message[64];
        std::snprintf(message, sizeof message, "TDeviceList.GetDevice(%d) from %d", index + 1, Count());
        throw Exception(message);
    }
    return Items[static_cast<size_t>(index)].get();
}

const char* const TakeFiltersOffFlag = "--take-filters-off";

std::vector<std::string> DeviceNamesOf(TDeviceList& list)
{
    constexpr int MostNamed = 10;
    std::vector<std::string> names;
    for (int i = 0; i < list.Count() && i < MostNamed; ++i) names.push_back(list.GetDevice(i)->GetName());
    if (list.Count() > MostNamed) names.push_back("and " + std::to_string(list.Count() - MostNamed) + " more");
    return names;
}

void TakeFilterOff(TDeviceList& list)
{
    for (int i = 0; i < list.Count(); ++i) {
        TDevice* device = list.GetDevice(i);
        device->SetFilterPresent(false);
        bool present = true;
        if (!device->ReadFilterPresent(present) || present)
            throw Exception("The filter cannot be taken off " + device->InstanceId);
        if (device->IsPresent()) RestartDevice(*device);
    }
}
