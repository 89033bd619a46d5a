#include "sim/devices/usb.h"

#include "sim/devices/devices.h"
#include "sim/system/system.h"

#include <cstring>

namespace sim {

std::vector<UsbPipe> UsbDevice::OpenPipes() const
{
    std::vector<UsbPipe> pipes;
    const auto& bytes = selected_;
    int alternate = -1;
    for (size_t at = 0; at + 2 <= bytes.size();) {
        BYTE length = bytes[at], type = bytes[at + 1];
        if (length < 2 || at + length > bytes.size()) break;
        if (type == 4 && length >= 9) alternate = bytes[at + 3];
        if (type == 5 && length >= 7 && alternate == 0) {
            UsbPipe pipe;
            std::memcpy(pipe.descriptor, &bytes[at], 7);
            pipes.push_back(pipe);
        }
        at += length;
    }
    return pipes;
}

namespace {

constexpr DWORD kNodeInformation = 0x220408;
constexpr DWORD kConnectionInformation = 0x22040C;
constexpr DWORD kDriverKeyName = 0x220420;
constexpr DWORD kConnectionInformationEx = 0x220448;
constexpr DWORD kConnectionInformationExV2 = 0x22045C;

constexpr DWORD kNodeInformationSize = 76;
constexpr DWORD kDriverKeyNameSize = 10;     // header and one UTF-16 unit
constexpr DWORD kConnectionFixedSize = 35;   // up to the pipe list
constexpr DWORD kPipeInfoSize = 11;
constexpr DWORD kExV2Size = 16;
constexpr DWORD kUsb110 = 0x1, kUsb200 = 0x2, kUsb300 = 0x4;

void Put32(BYTE* at, DWORD v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD Get32(const BYTE* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (DWORD(at[3]) << 24); }

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// A handle on a hub's interface: the hub driver's answers, byte for byte.
class HubObject : public Object {
public:
    explicit HubObject(DEVINST hub) : hub_(hub) {}

    BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        *returned = 0;
        std::vector<BYTE> input(static_cast<BYTE*>(in), static_cast<BYTE*>(in) + (in ? inSize : 0));
        machine().Part<HubRequestLog>().Add(HubRequest{hub_, code, input, outSize});
        DevNode* hubNode = machine().Part<DeviceTree>().Find(hub_);
        if (!hubNode || !hubNode->present || !hubNode->hub) return Fail(ERROR_FILE_NOT_FOUND);
        const UsbHub& hub = *hubNode->hub;
        BYTE* o = static_cast<BYTE*>(out);
        switch (code) {
        case kNodeInformation: return NodeInformation(hub, o, outSize, returned);
        case kDriverKeyName: return DriverKeyName(hub, input, o, outSize, returned);
        case kConnectionInformationEx:
            if (hub.rejectsEx) return Fail(ERROR_INVALID_FUNCTION);
            return Connection(hub, input, o, outSize, returned, true);
        case kConnectionInformation: return Connection(hub, input, o, outSize, returned, false);
        case kConnectionInformationExV2:
            if (hub.rejectsEx || !hub.superSpeedStack) return Fail(ERROR_INVALID_FUNCTION);
            return ExV2(*hubNode, input, o, outSize, returned);
        default: return Fail(ERROR_INVALID_FUNCTION);
        }
    }

private:
    BOOL NodeInformation(const UsbHub& hub, BYTE* o, DWORD outSize, DWORD* returned)
    {
        if (!o || outSize < kNodeInformationSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memset(o, 0, kNodeInformationSize);
        Put32(o, hub.nodeType);
        if (hub.nodeType == 0) {
            o[4] = hub.superSpeedStack ? 12 : 9;            // bDescriptorLength
            o[5] = hub.superSpeedStack ? 0x2A : 0x29;       // bDescriptorType
            o[6] = static_cast<BYTE>(hub.ports);            // bNumberOfPorts
            o[7] = 0x09;                                    // wHubCharacteristics: per-port power, compound no
            o[9] = 50;                                      // bPowerOnToPowerGood
            o[75] = hub.busPowered ? 1 : 0;                 // HubIsBusPowered
        } else {
            // Another kind of node fills the rest with its own structure, not a hub descriptor:
            // only NodeType tells a caller not to read a port count there.
            std::memset(o + 4, 0xA5, kNodeInformationSize - 4);
        }
        *returned = kNodeInformationSize;
        return TRUE;
    }

    bool Port(const UsbHub& hub, const std::vector<BYTE>& input, DWORD& port)
    {
        if (input.size() < 4) return false;
        port = Get32(input.data());
        return port >= 1 && port <= hub.ports;
    }

    BOOL DriverKeyName(const UsbHub& hub, const std::vector<BYTE>& input, BYTE* o, DWORD outSize, DWORD* returned)
    {
        if (input.size() < kDriverKeyNameSize || !o || outSize < kDriverKeyNameSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
        DWORD port = 0;
        if (!Port(hub, input, port)) return Fail(ERROR_INVALID_PARAMETER);
        auto& tree = machine().Part<DeviceTree>();
        DevNode* device = tree.DeviceOnPort(hub_, port);
        if (!device) return Fail(ERROR_INVALID_PARAMETER);
        auto driver = tree.Property(*device, SPDRP_DRIVER);
        if (!driver) return Fail(ERROR_INVALID_PARAMETER);
        // The hub's copy of the name, in UTF-16 through the machine's code page, and in the
        // letter case the hub reports it in (a class GUID's hex digits may differ in case).
        std::string name(reinterpret_cast<const char*>(driver->data.data()));
        std::vector<BYTE> utf16;
        for (char c : name) {
            if (device->usb && device->usb->hubDriverKeyCase == UsbDevice::NameCase::Lower && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (device->usb && device->usb->hubDriverKeyCase == UsbDevice::NameCase::Upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            char16_t unit = AnsiToWide(static_cast<unsigned char>(c));
            utf16.push_back(static_cast<BYTE>(unit & 0xFF));
            utf16.push_back(static_cast<BYTE>(unit >> 8));
        }
        utf16.push_back(0);
        utf16.push_back(0);
        DWORD actual = 8 + static_cast<DWORD>(utf16.size());
        std::memset(o, 0, outSize < actual ? outSize : actual);
        Put32(o, port);
        Put32(o + 4, actual);
        // A short buffer gets the header and what fits of the name: the caller learns ActualLength.
        DWORD room = outSize - 8, copy = room < utf16.size() ? room : static_cast<DWORD>(utf16.size());
        std::memcpy(o + 8, utf16.data(), copy);
        *returned = 8 + copy;
        return TRUE;
    }

    BOOL Connection(const UsbHub& hub, const std::vector<BYTE>& input, BYTE* o, DWORD outSize, DWORD* returned, bool ex)
    {
        if (input.size() < kConnectionFixedSize || !o || outSize < kConnectionFixedSize)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        DWORD port = 0;
        if (!Port(hub, input, port)) return Fail(ERROR_INVALID_PARAMETER);
        std::memset(o, 0, kConnectionFixedSize);
        Put32(o, port);
        DevNode* device = machine().Part<DeviceTree>().DeviceOnPort(hub_, port);
        if (!device || !device->usb) {
            *returned = kConnectionFixedSize;  // NoDeviceConnected
            return TRUE;
        }
        const UsbDevice& usb = *device->usb;
        std::memcpy(o + 4, usb.deviceDescriptor.data(), usb.deviceDescriptor.size() < 18 ? usb.deviceDescriptor.size() : 18);
        // A device without a running driver has no configuration selected and no pipes open.
        bool started = !device->problem;
        const auto& config = usb.SelectedConfiguration();
        o[22] = (started && config.size() > 5) ? config[5] : 0;  // CurrentConfigurationValue
        BYTE speed = usb.speed > 3 ? 3 : usb.speed;
        if (!hub.superSpeedStack && speed > 2) speed = 2;
        o[23] = ex ? speed : (usb.speed == 0 ? 1 : 0);           // Speed, or LowSpeed
        o[24] = usb.isHub ? 1 : 0;
        o[25] = static_cast<BYTE>(usb.address);
        o[26] = static_cast<BYTE>(usb.address >> 8);
        std::vector<UsbPipe> pipes = started ? usb.OpenPipes() : std::vector<UsbPipe>();
        Put32(o + 27, static_cast<DWORD>(pipes.size()));
        Put32(o + 31, 1);  // DeviceConnected
        // The pipe list holds what fits; NumberOfOpenPipes still counts every open pipe.
        size_t fit = (outSize - kConnectionFixedSize) / kPipeInfoSize, n = pipes.size() < fit ? pipes.size() : fit;
        for (size_t i = 0; i < n; ++i) {
            BYTE* entry = o + kConnectionFixedSize + i * kPipeInfoSize;
            std::memcpy(entry, pipes[i].descriptor, 7);
            Put32(entry + 7, pipes[i].scheduleOffset);
        }
        *returned = kConnectionFixedSize + static_cast<DWORD>(n) * kPipeInfoSize;
        return TRUE;
    }

    // The caller states the structure's size and that it knows USB 3 (Windows 8 and later refuse
    // the request otherwise); the reply names the protocols the port supports.
    BOOL ExV2(const DevNode& hubNode, const std::vector<BYTE>& input, BYTE* o, DWORD outSize, DWORD* returned)
    {
        const UsbHub& hub = *hubNode.hub;
        if (input.size() < kExV2Size || !o || outSize < kExV2Size) return Fail(ERROR_INSUFFICIENT_BUFFER);
        if (Get32(&input[4]) != kExV2Size || !(Get32(&input[8]) & kUsb300)) return Fail(ERROR_INVALID_PARAMETER);
        DWORD port = 0;
        if (!Port(hub, input, port)) return Fail(ERROR_INVALID_PARAMETER);
        // A USB 2 hub's ports speak 1.1 and 2.0 only; root hubs and USB 3 hubs also 3.x.
        bool usb2Hub = hubNode.usb && hubNode.usb->speed < 3;
        std::memset(o, 0, kExV2Size);
        Put32(o, port);
        Put32(o + 4, kExV2Size);
        Put32(o + 8, usb2Hub ? kUsb110 | kUsb200 : kUsb110 | kUsb200 | kUsb300);
        DWORD flags = 0;
        DevNode* device = machine().Part<DeviceTree>().DeviceOnPort(hub_, port);
        if (device && device->usb) {
            BYTE speed = device->usb->speed;
            if (speed >= 3) flags |= 0x1 | 0x2;  // operating at / capable of SuperSpeed or higher
            if (speed >= 4) flags |= 0x4 | 0x8;  // operating at / capable of SuperSpeedPlus or higher
        }
        Put32(o + 12, flags);
        *returned = kExV2Size;
        return TRUE;
    }

    DEVINST hub_;
};

}  // namespace

std::shared_ptr<Object> MakeHubObject(DEVINST hub) { return std::make_shared<HubObject>(hub); }

}  // namespace sim
