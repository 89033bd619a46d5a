// The real lentrix.sys as a kernel service under Wine: created, started (DriverEntry ran),
// stopped (the unload routine ran) and deleted, from a 64-bit process; and its image read as
// the x64 kernel reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using winetest::StateOf;
using winetest::WaitForState;

// Checks the built driver image named by the LENTRIX_SYS environment variable. Two tests register
// it as a demand-start kernel service, start and stop it through the service manager, and poll for
// each state; the third only reads the file and checks its headers, sections and function table.
// The service tests share this one name, so each removes a leftover before creating its own and
// sets a guard that removes it on the way out. For the same reason they must not run at the same
// time.
const char kService[] = "lentrix_wine_test";

// Sole owner of a service manager or service handle; a copy would close it twice. Null is accepted
// because a failed open or create returns it.
struct ServiceHandle {
    SC_HANDLE handle;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ~ServiceHandle()
    {
        if (handle) CloseServiceHandle(handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

// Stops and deletes the test service if it exists (a leftover of an earlier run, or ours).
void RemoveService(SC_HANDLE manager)
{
    ServiceHandle service(OpenServiceA(manager, kService, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service.handle) return;
    SERVICE_STATUS status = {};
    // Waits only if the stop was accepted, since otherwise no change of state is coming.
    if (StateOf(service.handle) != SERVICE_STOPPED && ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        WaitForState(service.handle, SERVICE_STOPPED);
    // This only marks the service for deletion; the entry goes once the service has stopped and
    // every handle to it is closed.
    DeleteService(service.handle);
}

// Borrows the manager handle. Declare it after the manager and before the service handle:
// destruction runs in reverse, so the service handle closes first, then the service is removed,
// then the manager closes. It also runs when an ASSERT returns early.
struct ServiceGuard {
    SC_HANDLE manager;
    ~ServiceGuard() { RemoveService(manager); }
};

TEST(LentrixSys, StartsAndStopsAsAKernelService)
{
    const char* sys = std::getenv("LENTRIX_SYS");
    ASSERT_NE(sys, nullptr) << "LENTRIX_SYS names the built lentrix.sys";
    ASSERT_NE(GetFileAttributesA(sys), INVALID_FILE_ATTRIBUTES) << sys;

    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(manager.handle, nullptr) << "error " << GetLastError();
    RemoveService(manager.handle);
    ServiceGuard guard{manager.handle};

    ServiceHandle service(CreateServiceA(manager.handle, kService, kService, SERVICE_ALL_ACCESS,
                                         SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, sys,
                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(service.handle, nullptr) << "CreateService error " << GetLastError();
    EXPECT_EQ(StateOf(service.handle), DWORD(SERVICE_STOPPED));

    ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << "StartService error " << GetLastError();
    ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING), DWORD(SERVICE_RUNNING)) << "DriverEntry did not succeed";

    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        << "the driver has an unload routine, so it can be stopped; error " << GetLastError();
    EXPECT_EQ(WaitForState(service.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED));
}

TEST(LentrixSys, StartsAgainAfterAStop)
{
    const char* sys = std::getenv("LENTRIX_SYS");
    ASSERT_NE(sys, nullptr);
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(manager.handle, nullptr);
    RemoveService(manager.handle);
    ServiceGuard guard{manager.handle};
    ServiceHandle service(CreateServiceA(manager.handle, kService, kService, SERVICE_ALL_ACCESS,
                                         SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, sys,
                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(service.handle, nullptr) << "CreateService error " << GetLastError();
    SERVICE_STATUS status = {};
    // Both rounds use the same service entry, with no delete between them. Each must reach
    // SERVICE_STOPPED before the next start, because a service that is still running can't be
    // started.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << "round " << round << " error " << GetLastError();
        ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING), DWORD(SERVICE_RUNNING)) << "round " << round;
        ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << "round " << round;
        ASSERT_EQ(WaitForState(service.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED)) << "round " << round;
    }
}

// The x64 kernel loads the driver at an address of its own choosing, and walks and unwinds
// stacks through it by the image's function table, looked up by binary search.
TEST(LentrixSys, ImageIsFitForTheX64Kernel)
{
    const char* sys = std::getenv("LENTRIX_SYS");
    ASSERT_NE(sys, nullptr);
    // Binary mode keeps line-end translation from shifting the offsets used below. A file that
    // doesn't open yields an empty vector, which the size check catches.
    std::ifstream in(sys, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_LE(size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    // The 32-bit optional header has another layout, so the fields read below are only meaningful
    // once this holds.
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0) << "the image must be relocatable";

    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const WORD count = nt->FileHeader.NumberOfSections;
    ASSERT_LE(size_t(reinterpret_cast<const char*>(sections + count) - image.data()), image.size());
    // Tells whether an image-relative address lies in an executable section. The range excludes
    // its end: a section at 0x1000 of size 0x200 covers 0x1000 to 0x11FF. An address in no section
    // gives false.
    auto executableAt = [&](DWORD rva) {
        for (WORD i = 0; i < count; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return (s.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
        }
        return false;
    };
    const IMAGE_SECTION_HEADER* table = nullptr;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    for (WORD i = 0; i < count; ++i) {
        const IMAGE_SECTION_HEADER& s = sections[i];
        // Comparing the masked bits with both flags fails only a section that has the two
        // together; either one alone passes.
        const DWORD both = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
        EXPECT_NE(s.Characteristics & both, both) << "section " << i << " is writable and executable";
        // Measures against SizeOfRawData, not VirtualSize, because the table is read from the
        // file's bytes and must be stored there in full.
        if (directory.VirtualAddress >= s.VirtualAddress &&
            directory.VirtualAddress + directory.Size <= s.VirtualAddress + s.SizeOfRawData)
            table = &s;
    }

    ASSERT_GT(directory.Size, 0u) << "no function table: the kernel cannot unwind through the driver";
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(directory.Size % sizeof(RUNTIME_FUNCTION), 0u);
    // Turns the table's image-relative address into a file offset: with a section at 0x3000 stored
    // at 0x1800, a table at 0x3040 is found at 0x1840.
    const auto* entries = reinterpret_cast<const RUNTIME_FUNCTION*>(
        image.data() + table->PointerToRawData + (directory.VirtualAddress - table->VirtualAddress));
    const size_t n = directory.Size / sizeof(RUNTIME_FUNCTION);
    bool entryCovered = false;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_LT(entries[i].BeginAddress, entries[i].EndAddress) << "entry " << i;
        EXPECT_TRUE(executableAt(entries[i].BeginAddress)) << "entry " << i;
        // Comparing with the previous entry's end, not its start, rejects overlaps as well as
        // wrong order. Equal is fine, as the end is exclusive and functions may touch.
        if (i > 0) {
            EXPECT_GE(entries[i].BeginAddress, entries[i - 1].EndAddress) << "entry " << i << " out of order";
        }
        const DWORD entry = nt->OptionalHeader.AddressOfEntryPoint;
        // Accumulates over the loop, so one entry containing the image's entry point is enough.
        entryCovered |= entry >= entries[i].BeginAddress && entry < entries[i].EndAddress;
    }
    EXPECT_TRUE(entryCovered) << "DriverEntry has no unwind data";
}

}  // namespace
