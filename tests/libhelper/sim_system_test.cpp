// The simulated PC's system side keeps the platform's conventions: access rights, error codes,
// redirection, version blocks, system texts, clipboard ownership.
#include "fixture.h"

#include <cstring>
#include <optional>
#include <thread>

namespace {

using SimSystem = LibHelperTest;

// The manager handle needs only the connect right, since the rights under test are those asked for
// on the service. It can be closed at once, because a service handle stays valid without it. A
// failed open comes back as null with its error code still in place after the manager is closed,
// and the callers read that code. The caller closes the service handle.
SC_HANDLE OpenService(DWORD access)
{
    SC_HANDLE manager = os::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = os::OpenServiceA(manager, "lentrix", access);
    os::CloseServiceHandle(manager);
    return service;
}

TEST_F(SimSystem, ServiceCallsNeedTheRightsTheHandleWasOpenedWith)
{
    AddService("lentrix");
    SC_HANDLE status = OpenService(SERVICE_QUERY_STATUS);
    ASSERT_NE(status, nullptr);
    DWORD needed = 0;
    // A null buffer of size 0 would make this call fail even with the right granted, so the error
    // code is what proves that the access check comes first.
    EXPECT_FALSE(os::QueryServiceConfigA(status, nullptr, 0, &needed));
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(os::StartServiceA(status, 0, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    os::CloseServiceHandle(status);

    // From here the order of calls matters, since each one depends on the state left by the one
    // before: stopped, so a stop is refused; started once, so a second start is refused; running,
    // so pause is refused and stop is accepted.
    SC_HANDLE all = OpenService(SERVICE_ALL_ACCESS);
    SERVICE_STATUS s = {};
    EXPECT_FALSE(os::ControlService(all, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(os::GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_TRUE(os::StartServiceA(all, 0, nullptr));
    EXPECT_FALSE(os::StartServiceA(all, 0, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_FALSE(os::ControlService(all, SERVICE_CONTROL_PAUSE, &s));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_SERVICE_CONTROL) << "a driver cannot pause";
    EXPECT_TRUE(os::ControlService(all, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
    os::CloseServiceHandle(all);

    // The handle was closed just above, so a second close must be refused and must not upset the
    // count of open handles checked next.
    EXPECT_FALSE(os::CloseServiceHandle(all));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(NoOpenHandles());
}

TEST_F(SimSystem, UsersWithoutElevationGetOnlyTheUsersRights)
{
    AddService("lentrix");
    sim::machine().Part<sim::ProcessToken>().elevated = false;
    EXPECT_EQ(os::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenService(SERVICE_START), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE read = OpenService(GENERIC_READ);
    EXPECT_NE(read, nullptr);
    os::CloseServiceHandle(read);
    EXPECT_TRUE(NoOpenHandles());
}

// One path with the redirection switch and the path expected from Resolve, which is absolute and
// in upper case. An empty result stands for a path that is no file path, such as a device name.
struct RedirectCase {
    const char* path;
    bool redirectionOff;
    const char* resolved;
};

class Redirection : public LibHelperTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirection, ResolvesAsWow64Does)
{
    // The switch has to be set before Resolve, because the same path gives SYSWOW64 with
    // redirection on and SYSTEM32 with it off.
    Files().SetRedirectionDisabled(GetParam().redirectionOff);
    EXPECT_EQ(Files().Resolve(GetParam().path), GetParam().resolved);
}

// System32 is matched as a whole folder name, so System32x stays as it is, while the bare folder
// without a file is redirected too. drivers\etc is exempt, and Sysnative leads to the real
// System32 although redirection is on. Slashes and dot folders are worked out before the match:
// C:/Windows/./Temp/../System32/a.dll is first C:\WINDOWS\SYSTEM32\A.DLL and then goes to
// SYSWOW64. The relative path lands at the drive root, outside the Windows folder, and is not
// redirected.
INSTANTIATE_TEST_SUITE_P(
    , Redirection,
    ::testing::Values(RedirectCase{"C:\\Windows\\System32\\drivers\\x.sys", false, "C:\\WINDOWS\\SYSWOW64\\DRIVERS\\X.SYS"},
                      RedirectCase{"C:\\Windows\\System32\\drivers\\x.sys", true, "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\X.SYS"},
                      RedirectCase{"C:\\Windows\\System32", false, "C:\\WINDOWS\\SYSWOW64"},
                      RedirectCase{"C:\\Windows\\System32x\\a", false, "C:\\WINDOWS\\SYSTEM32X\\A"},
                      RedirectCase{"C:\\Windows\\System32\\drivers\\etc\\hosts", false,
                                   "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\ETC\\HOSTS"},
                      RedirectCase{"C:\\Windows\\Sysnative\\drivers\\x.sys", false, "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\X.SYS"},
                      RedirectCase{"C:/Windows/./Temp/../System32/a.dll", false, "C:\\WINDOWS\\SYSWOW64\\A.DLL"},
                      RedirectCase{"System32\\a.dll", false, "C:\\SYSTEM32\\A.DLL"},
                      RedirectCase{"\\\\.\\USB#hub", false, ""}));

TEST_F(SimSystem, FileAndFolderErrors)
{
    // Adding the file also brings its folder C:\Drivers into being, which the next call relies on:
    // a missing folder would give a different error.
    Files().AddFile("C:\\Drivers\\x.sys", sim::FileEntry{});
    EXPECT_EQ(os::CreateFileA("C:\\Drivers", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED) << "a folder is not opened as a file";
    // The folder is missing here, not just the file, hence "path not found" where a missing file
    // in an existing folder gives "file not found".
    EXPECT_EQ(os::CreateFileA("C:\\None\\x.sys", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), ERROR_PATH_NOT_FOUND);
    // A file used as a folder and a missing folder have separate errors. For the missing one this
    // call reports "file not found", unlike CreateFileA above.
    EXPECT_FALSE(os::SetCurrentDirectoryA("C:\\Drivers\\x.sys"));
    EXPECT_EQ(os::GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(os::SetCurrentDirectoryA("C:\\None"));
    EXPECT_EQ(os::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(os::LoadLibraryExA("C:\\None.sys", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(os::GetFileVersionInfoSizeA("C:\\Drivers\\x.sys", nullptr), 0u);
    EXPECT_EQ(os::GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << "an image without a version resource";
    char small[4];
    // C:\Windows has 10 characters, so 11 bytes are needed with the zero. On success the function
    // returns the length without the zero, so a result not below the buffer size tells the caller
    // that the text did not fit.
    EXPECT_EQ(os::GetWindowsDirectoryA(small, sizeof small), 11u) << "the size needed, with the zero";
}

// The program's own path as GetModuleFileNameW gives it: whole, or cut to the buffer with its
// terminating zero and ERROR_INSUFFICIENT_BUFFER; no other module is the program's.
TEST_F(SimSystem, TheModulesPathWholeOrCutToTheBuffer)
{
    Files().modulePath = u"C:\\\u03A9mega\\setup.exe";
    WCHAR path[32];
    EXPECT_EQ(os::GetModuleFileNameW(nullptr, path, 32), 18u);
    EXPECT_EQ(std::u16string(path), u"C:\\\u03A9mega\\setup.exe");
    EXPECT_EQ(os::GetModuleFileNameW(nullptr, path, 8), 8u);
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(path), u"C:\\\u03A9meg");
    EXPECT_EQ(Files().ModuleFolder(), "C:\\?mega");
    EXPECT_EQ(os::GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), path, 32), 0u);
    EXPECT_EQ(os::GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(SimSystem, VersionLibraryLaysOutTheBlockAsWindowsDoes)
{
    // Language 0 and code page 0x04B0 (1200, Unicode) give the string table key 000004b0 that is
    // queried below.
    sim::VersionInfo info = sim::SimpleVersion("1.2.0.12", 0, 0x04B0);
    std::vector<BYTE> resource = sim::BuildVersionResource(info);
    Files().AddVersionedFile("C:\\Drivers\\x.sys", info);
    DWORD size = os::GetFileVersionInfoSizeA("C:\\Drivers\\x.sys", nullptr);
    // The block holds the resource, a four-byte marker and then as much room again for ANSI copies
    // of the strings. For a resource of 300 bytes that makes 604.
    ASSERT_EQ(size, resource.size() * 2 + 4);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(os::GetFileVersionInfoA("C:\\Drivers\\x.sys", 0, size, block.data()));
    // The marker sits directly behind the resource, so the room for the ANSI copies begins four
    // bytes further on.
    EXPECT_EQ(std::memcmp(block.data() + resource.size(), "FE2X", 4), 0);
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(os::VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // Each half packs two parts of the version, the earlier one in the high word: 1 and 2 give
    // 0x00010002, 0 and 12 give 0x0000000C.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0000000Cu);
    ASSERT_TRUE(os::VerQueryValueA(block.data(), "\\StringFileInfo\\000004b0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "1.2.0.12");
    EXPECT_EQ(length, 9u);
    // The resource itself holds UTF-16, so an ANSI query cannot return a pointer into it. The
    // converted text has to lie in the spare room behind the marker.
    EXPECT_GE(static_cast<BYTE*>(value), block.data() + resource.size() + 4) << "the ANSI copy lies behind the resource";
    // The string exists only under 000004b0. A query for another language must fail and not fall
    // back to the table that is there.
    EXPECT_FALSE(os::VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
    EXPECT_EQ(os::GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(SimSystem, OldImagesHaveSixteenBitBlocks)
{
    // The block goes straight to the query without a file behind it, so the query has only the
    // bytes themselves to tell the 16-bit layout from the 32-bit one.
    std::vector<BYTE> block = sim::BuildVersionResource16(sim::SimpleVersion("4.10", 0x0409, 0x04E4));
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(os::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 4u);
    // The translation is two words, language first. Read as one little-endian DWORD the language
    // is the low half: 0x0409 and 0x04E4 give 0x04E40409. The table key in the next query has them
    // the other way round, as 040904E4.
    EXPECT_EQ(*static_cast<DWORD*>(value), 0x04E40409u);
    ASSERT_TRUE(os::VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "4.10");
}

TEST_F(SimSystem, SystemTextsWithInsertsNeedArgumentsUnlessIgnored)
{
    char buffer[256];
    // The text of error 193 contains the insert %1. With inserts neither ignored nor supplied the
    // call has to fail, and must not read through the null argument pointer.
    EXPECT_EQ(os::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 193, 0, buffer,
                                 sizeof buffer, nullptr),
              0u);
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_PARAMETER);
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter points to an array of pointer-sized
    // values. The cast to va_list* only satisfies the signature.
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>("x.sys")};
    DWORD n = os::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 193, 0, buffer,
                                 sizeof buffer, reinterpret_cast<va_list*>(arguments));
    // The count leaves out the closing zero but includes the text's own CR LF, which callers have
    // to strip themselves.
    EXPECT_EQ(std::string(buffer, n), "x.sys is not a valid Win32 application.\r\n");
    // Ten bytes cannot hold the text of error 5. The call then fails as a whole instead of cutting
    // the text short.
    n = os::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0, buffer, 10,
                           nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Naming a language, here German (1031), rules out a fallback to another one. The 0 in the
    // calls above leaves the choice to the system.
    EXPECT_EQ(os::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 1031, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(os::GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST_F(SimSystem, ClipboardBelongsToTheThreadThatOpenedIt)
{
    EXPECT_EQ(os::SetClipboardData(CF_TEXT, nullptr), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(os::OpenClipboard(nullptr));
    // It starts as TRUE so that the check below passes only if the thread really stored a refusal.
    BOOL other = TRUE;
    // Joining at once makes it certain that the thread has written its result before it is read,
    // and that the captured variable outlives the thread.
    std::thread([&other] { other = os::OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(other);
    // The other thread's refused attempt must leave the ownership here, so the first close
    // succeeds and only the second finds nothing open.
    EXPECT_TRUE(os::CloseClipboard());
    EXPECT_FALSE(os::CloseClipboard());
    EXPECT_EQ(os::GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
}

// Calls that Windows refuses for their arguments alone, each with the error Windows gives.
struct RefusalCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    // Being a plain function pointer, it takes only lambdas without captures. They can still use
    // kFile because that is a constant at namespace scope.
    bool (*refused)();  // makes the call; true when it failed
    DWORD error;
};

// The test adds this file before each call, so a refusal cannot be put down to a missing file.
const char* const kFile = "C:\\Drivers\\x.sys";

const RefusalCase refusalCases[] = {
    {"CreateFileWithDispositionAndFlagsSwapped",
     [] { return os::CreateFileA(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, 0, OPEN_EXISTING, nullptr) == INVALID_HANDLE_VALUE; },
     ERROR_INVALID_PARAMETER},
    {"CreateFileWithDispositionBeyondTruncate",
     [] { return os::CreateFileA(kFile, GENERIC_READ, 0, nullptr, 6, 0, nullptr) == INVALID_HANDLE_VALUE; },
     ERROR_INVALID_PARAMETER},
    {"CreateFileTruncatingWithoutWriteAccess",
     [] { return os::CreateFileA(kFile, GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE; },
     ERROR_INVALID_PARAMETER},
    {"CreateFileWithAnUnknownSharingBit",
     [] { return os::CreateFileA(kFile, GENERIC_READ, 0x8, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE; },
     ERROR_INVALID_PARAMETER},
    {"GlobalAllocWithAnUndefinedFlag", [] { return os::GlobalAlloc(0x1, 16) == nullptr; }, ERROR_INVALID_PARAMETER},
    {"GlobalAllocWithTheReallocationFlag", [] { return os::GlobalAlloc(0x80, 16) == nullptr; }, ERROR_INVALID_PARAMETER},
    {"GlobalUnlockOfAMoveableBlockThatIsNotLocked",
     [] {
         HGLOBAL block = os::GlobalAlloc(GMEM_MOVEABLE, 4);
         bool refused = !os::GlobalUnlock(block);
         DWORD error = os::GetLastError();
         os::GlobalFree(block);
         os::SetLastError(error);
         return refused;
     },
     ERROR_NOT_LOCKED},
    {"MessageBoxOfAnUnknownButtonSet", [] { return os::MessageBoxA(nullptr, "t", "c", 0x7) == 0; },
     ERROR_INVALID_MSGBOX_STYLE},
    {"MultiByteToWideCharInPlace",
     [] {
         static char16_t both[8] = {};
         return os::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(both), 4, both, 8) == 0;
     },
     ERROR_INVALID_PARAMETER},
    {"MultiByteToWideCharWithAnUnknownFlag",
     [] { return os::MultiByteToWideChar(CP_ACP, 0x100, "a", 1, nullptr, 0) == 0; }, ERROR_INVALID_FLAGS},
    {"WideCharToMultiByteWithTheUtf8OnlyFlag",
     [] { return os::WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, nullptr, 0, nullptr, nullptr) == 0; },
     ERROR_INVALID_FLAGS},
    {"WideCharToMultiByteOfNothing",
     [] { return os::WideCharToMultiByte(CP_ACP, 0, u"a", 0, nullptr, 0, nullptr, nullptr) == 0; },
     ERROR_INVALID_PARAMETER},
    {"WideCharToMultiByteInPlace",
     [] {
         static char16_t both[8] = {u'a', u'b'};
         return os::WideCharToMultiByte(CP_ACP, 0, both, 2, reinterpret_cast<LPSTR>(both), 16, nullptr, nullptr) == 0;
     },
     ERROR_INVALID_PARAMETER},
};

class RefusedArguments : public LibHelperTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedArguments, FailWithThePlatformsError)
{
    Files().AddFile(kFile, sim::FileEntry{});
    // Clearing the error first keeps a code left by the setup from passing for the one expected.
    os::SetLastError(0);
    EXPECT_TRUE(GetParam().refused());
    EXPECT_EQ(os::GetLastError(), GetParam().error);
    // This matters for the message box row: a refused box must not be recorded as shown.
    EXPECT_TRUE(Boxes().shown.empty());
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, RefusedArguments, ::testing::ValuesIn(refusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Windows-1252 back from UTF-16: what the code page lacks becomes its best fit, unless that is
// turned off, else the default character.
struct NarrowCase {
    const char* name;
    std::u16string wide;
    const char* defaultChar;
    std::string ansi;
    BOOL usedDefault;
    std::optional<std::string> withoutBestFit = std::nullopt;  // when it differs
};

class WideToAnsi : public LibHelperTest, public ::testing::WithParamInterface<NarrowCase> {};

TEST_P(WideToAnsi, ConvertsThroughTheAnsiCodePage)
{
    const NarrowCase& c = GetParam();
    int count = static_cast<int>(c.wide.size());
    BOOL used = 2;
    int needed = os::WideCharToMultiByte(CP_ACP, 0, c.wide.data(), count, nullptr, 0, c.defaultChar, &used);
    ASSERT_EQ(needed, static_cast<int>(c.ansi.size()));
    std::string out(c.ansi.size(), 'x');
    ASSERT_EQ(os::WideCharToMultiByte(CP_ACP, 0, c.wide.data(), count, &out[0], needed, c.defaultChar, &used), needed);
    EXPECT_EQ(out, c.ansi);
    EXPECT_EQ(used, c.usedDefault);
    std::string noBestFit(c.ansi.size(), 'x');
    EXPECT_EQ(os::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c.wide.data(), count, &noBestFit[0], needed,
                                      c.defaultChar, nullptr),
              needed);
    EXPECT_EQ(noBestFit, c.withoutBestFit.value_or(c.ansi)) << "without best fit";
    if (needed > 1) {
        EXPECT_EQ(os::WideCharToMultiByte(CP_ACP, 0, c.wide.data(), count, &out[0], needed - 1, nullptr, nullptr), 0);
        EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , WideToAnsi,
    ::testing::Values(NarrowCase{"Ascii", u"USB\\0003", nullptr, "USB\\0003", FALSE},
                      NarrowCase{"LatinAndWindowsLetters", u"Caf\u00E9 \u20AC\u0178", nullptr, "Caf\xE9 \x80\x9F", FALSE},
                      NarrowCase{"NotInTheCodePage", u"a\u4E2Db", nullptr, "a?b", TRUE},
                      NarrowCase{"GivenDefaultCharacter", u"a\u4E2Db", "#", "a#b", TRUE},
                      NarrowCase{"GreekLetterToItsLookAlike", u"C:\\\u03A9mega", nullptr, "C:\\Omega", FALSE,
                                 "C:\\?mega"},
                      NarrowCase{"FullwidthQuoteToARealOne", u"a\uFF02 b", "#", "a\" b", FALSE, "a# b"},
                      NarrowCase{"ToTheTerminatingZero", std::u16string(u"ab\0", 3), nullptr, std::string("ab\0", 3), FALSE}),
    [](const ::testing::TestParamInfo<NarrowCase>& info) { return std::string(info.param.name); });

// Every byte of Windows-1252 has its character, so the precomposed and invalid-character flags
// give what no flag gives.
TEST_F(LibHelperTest, AnsiToWideTakesTheFlagsThatChangeNothingForTheCodePage)
{
    const char ansi[] = "Caf\xE9 \x80\x81";
    const std::u16string wide = u"Caf\u00E9 \u20AC\u0081";
    for (DWORD flags : {DWORD(0), MB_PRECOMPOSED, MB_ERR_INVALID_CHARS, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS}) {
        char16_t out[16] = {};
        ASSERT_EQ(os::MultiByteToWideChar(CP_ACP, flags, ansi, 7, out, 16), 7) << "flags " << flags;
        EXPECT_EQ(std::u16string(out, 7), wide) << "flags " << flags;
    }
}

// EnterAnswer works from the style alone, so no simulated machine is set up. MB_DEFBUTTON2 and
// MB_DEFBUTTON3 count along the box's own buttons: for Yes, No, Cancel the third is Cancel. A
// number beyond the last button falls back to the first.
TEST(SimMessageBoxes, EnterPressesTheDefaultButton)
{
    EXPECT_EQ(sim::MessageBoxes::EnterAnswer(MB_OK), IDOK);
    EXPECT_EQ(sim::MessageBoxes::EnterAnswer(MB_YESNO), IDYES);
    EXPECT_EQ(sim::MessageBoxes::EnterAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(sim::MessageBoxes::EnterAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(sim::MessageBoxes::EnterAnswer(MB_OK | MB_DEFBUTTON2), IDOK) << "no second button";
}

}  // namespace
