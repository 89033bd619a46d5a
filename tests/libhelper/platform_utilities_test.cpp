// Message boxes, WOW64 detection and redirection, the clipboard, system texts and interval texts.
#include "fixture.h"

#include "ui/Exception.h"

#include <cstring>

namespace {

using PlatformUtilities = LibHelperTest;

// One message box with its expected look and result. The question field picks UserDeclines or
// InformUser, and defaultYes matters to UserDeclines alone.
struct BoxCase {
    const char* name;
    bool question;
    bool isWarning;
    bool defaultYes;
    // Otherwise the button pressed, or -1 for a MessageBoxA call that fails.
    int answer;  // 0: Enter
    UINT style;
    const char* caption;
    // For a question true means the user declined, so IDYES gives false and IDNO gives true. A
    // note gives true.
    bool result;
};

// The styles are sums of the Win32 flags. 0x134 is MB_YESNO (4), the warning icon (0x30) and the
// second button as default (0x100), so Enter means No and the result is true. 0x44 has the
// information icon (0x40) and no default flag, so Enter means Yes and the result is false. A box
// that can't be shown returns neither button, and UserDeclines treats that as not declined.
const BoxCase boxCases[] = {
    {"WarningQuestionEnterIsNo", true, true, false, 0, 0x134, " Warning !!!", true},
    {"WarningQuestionYes", true, true, false, IDYES, 0x134, " Warning !!!", false},
    {"InformationQuestionEnterIsNo", true, false, false, 0, 0x144, " Information", true},
    {"OverclockingQuestionEnterIsYes", true, false, true, 0, 0x44, " Information", false},
    {"OverclockingQuestionNo", true, false, true, IDNO, 0x44, " Information", true},
    {"BoxThatCouldNotBeShownCountsAsYes", true, true, false, -1, 0x134, " Warning !!!", false},
    {"WarningNote", false, true, false, 0, 0x30, " Warning !!!", true},
    {"InformationNote", false, false, false, 0, 0x40, " Information", true},
};

class MessageBoxStyles : public LibHelperTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxStyles, ShowStyleCaptionAndOwnerAndGiveTheResult)
{
    const BoxCase& c = GetParam();
    // An answer of 0 queues nothing, which leaves the simulated box to take its default button.
    // That is how the Enter cases test the default flag in the style.
    if (c.answer == -1)
        Machine().FailCall("MessageBoxA", 1, ERROR_NOT_ENOUGH_MEMORY);
    else if (c.answer)
        Boxes().answers.push_back(c.answer);
    // An arbitrary value that is just compared, to show that the owner is passed through
    // unchanged.
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));
    bool result = c.question ? UserDeclines(owner, "Continue?\r\nHint", c.isWarning, c.defaultYes)
                             : InformUser(owner, "Note", c.isWarning);
    EXPECT_EQ(result, c.result);
    // The failed call showed no box, so there is no style, caption or text to compare.
    if (c.answer == -1) return;
    ASSERT_EQ(Boxes().shown.size(), 1u);
    const auto& box = Boxes().shown[0];
    EXPECT_EQ(box.style, c.style);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.owner, owner);
    EXPECT_EQ(box.text, c.question ? "Continue?\r\nHint" : "Note");
}

INSTANTIATE_TEST_SUITE_P(, MessageBoxStyles, ::testing::ValuesIn(boxCases),
                         [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// The Windows version and the functions kernel32 exports are set separately, because IsWow64 has
// to cope with systems that lack IsWow64Process. A missing function and a failing one both count
// as "not WOW64".
struct Wow64Case {
    const char* name;
    bool is64BitWindows;
    bool hasIsWow64Process;
    bool hasRedirection;
    bool failIsWow64Process;
    bool expected;
};

class Wow64Detection : public LibHelperTest, public ::testing::WithParamInterface<Wow64Case> {};

TEST_P(Wow64Detection, IsWow64)
{
    const Wow64Case& c = GetParam();
    Version().is64Bit = c.is64BitWindows;
    Kernel32().hasIsWow64Process = c.hasIsWow64Process;
    Kernel32().hasWow64Redirection = c.hasRedirection;
    // A count of 0 makes every call fail, not just one, so both calls of IsWow64 below meet the
    // failure.
    if (c.failIsWow64Process) Machine().FailCall("IsWow64Process", 0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(IsWow64(), c.expected);
    // Asked a second time to show that the answer stays the same. The lookup count of two then
    // shows that neither the function's address nor the answer is kept between calls.
    EXPECT_EQ(IsWow64(), c.expected);
    EXPECT_EQ(Machine().Calls("GetProcAddress"), 2u) << "looked up on every call";
}

INSTANTIATE_TEST_SUITE_P(, Wow64Detection,
                         ::testing::Values(Wow64Case{"On64BitWindows", true, true, true, false, true},
                                           Wow64Case{"On32BitWindows", false, true, true, false, false},
                                           Wow64Case{"WithoutTheFunction", true, false, false, false, false},
                                           Wow64Case{"WhenTheCallFails", true, true, true, true, false}),
                         [](const ::testing::TestParamInfo<Wow64Case>& info) { return std::string(info.param.name); });

TEST_F(PlatformUtilities, RedirectionPairSwitchesTheThreadsRedirectionAndRestoresIt)
{
    // Starts with a value that isn't null, so the null found afterwards must have been written by
    // the call.
    PVOID old = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x77));
    EXPECT_TRUE(DisableWow64Redirection(old));
    EXPECT_EQ(old, nullptr) << "redirection was on before";
    EXPECT_TRUE(Files().RedirectionDisabled());
    // A nested pair, as when one routine switches redirection off inside another that already has.
    // The inner call stores the state "already off", and reverting to it changes nothing; the
    // outer value is the one that turns redirection on again. Each value therefore has to go back
    // to its own revert, in reverse order.
    PVOID inner = nullptr;
    EXPECT_TRUE(DisableWow64Redirection(inner));
    EXPECT_TRUE(RevertWow64Redirection(inner));
    EXPECT_TRUE(Files().RedirectionDisabled()) << "the inner revert keeps the outer switch";
    EXPECT_TRUE(RevertWow64Redirection(old));
    EXPECT_FALSE(Files().RedirectionDisabled());
}

// On a system without these functions the result is -1, not TRUE. Callers should test it for being
// nonzero and not compare it with TRUE. The old value is still set to null, so it is never left
// undefined for the revert that follows.
TEST_F(PlatformUtilities, RedirectionPairWithoutTheFunctionsDoesNothingAndAnswersAllBitsTrue)
{
    Kernel32().hasWow64Redirection = false;
    PVOID old = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x77));
    EXPECT_EQ(DisableWow64Redirection(old), static_cast<BOOL>(~0u));
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(RevertWow64Redirection(old), static_cast<BOOL>(~0u));
    EXPECT_FALSE(Files().RedirectionDisabled());
    EXPECT_EQ(Machine().Calls("Wow64DisableWow64FsRedirection"), 0u);
}

struct RangeCase {
    unsigned low, high;
    const char* text;
};

// The text depends on the two numbers alone, so this suite does without the simulated PC.
class IntervalRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(IntervalRange, Text) { EXPECT_EQ(IntervalRangeText(GetParam().low, GetParam().high), GetParam().text); }

// Two equal limits give a single number, and two zeros give an empty text. A lone zero is written
// out, as in "0 - 4", and limits in falling order are neither swapped nor rejected: 8 and 1 give
// "8 - 1".
INSTANTIATE_TEST_SUITE_P(, IntervalRange,
                         ::testing::Values(RangeCase{0, 0, ""}, RangeCase{8, 8, "8"}, RangeCase{4, 4, "4"},
                                           RangeCase{1, 8, "1 - 8"}, RangeCase{1, 16, "1 - 16"},
                                           RangeCase{8, 1, "8 - 1"}, RangeCase{0, 4, "0 - 4"},
                                           RangeCase{255, 0, "255 - 0"}));

// ---- System texts ----

TEST_F(PlatformUtilities, SystemErrorTextTrimsFinalPeriodAndLineBreak)
{
    // The system's texts end with a period and a line break, which would get in the way when the
    // text is built into a longer message.
    EXPECT_EQ(SystemErrorText(5), "Access is denied");
    EXPECT_EQ(SystemErrorText(1060), "The specified service does not exist as an installed service");
}

TEST_F(PlatformUtilities, SystemErrorTextOfATextWithInsertsKeepsTheMarks)
{
    // This message has a place for a file name that the caller can't supply, so the mark %1 must
    // come back as written.
    EXPECT_EQ(SystemErrorText(193), "%1 is not a valid Win32 application");
    EXPECT_NE(Machine().Calls("FormatMessageA"), 0u);
}

TEST_F(PlatformUtilities, SystemErrorTextOfAnUnknownCodeIsEmptyAfterBothLanguages)
{
    // Language 0 lets the system choose by its own search order; 1033 is English (United States).
    // Both searches fail for this code, and the result is an empty text and not a substitute
    // message.
    EXPECT_EQ(SystemErrorText(0x2FFFF), "");
    EXPECT_EQ(Machine().Part<sim::MessageTable>().requestedLanguages, (std::vector<DWORD>{0, 1033}))
        << "the default language search, then English";
}

TEST_F(PlatformUtilities, SystemErrorTextFallsBackToEnglish)
{
    auto& table = Machine().Part<sim::MessageTable>();
    EXPECT_EQ(SystemErrorText(5), "Access is denied");
    // The second search is made only after the first finds nothing, so a localized text wins over
    // the English one.
    EXPECT_EQ(table.requestedLanguages, std::vector<DWORD>{0}) << "found in the default search";
    // From here the table holds English texts only, as on a system whose default search finds
    // nothing. The log is then cleared so that it shows the next call alone.
    table.languages = {1033};
    table.requestedLanguages.clear();
    EXPECT_EQ(SystemErrorText(5), "Access is denied");
    EXPECT_EQ(table.requestedLanguages, (std::vector<DWORD>{0, 1033}));
    // SystemMessageText searches the one language it is given. The fallback to English belongs to
    // SystemErrorText.
    EXPECT_EQ(SystemMessageText(5, 0), "");
}

// From the end, every character below 33 and every period goes; anything else ends the trimming.
struct TrimCase {
    const char* name;
    std::string text, trimmed;
};

class SystemTextTrimming : public LibHelperTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(SystemTextTrimming, RemovesControlsBlanksAndPeriodsFromTheEnd)
{
    // Plants the text under a code of the test's own, so that the trimming is checked on exactly
    // these characters.
    Machine().Part<sim::MessageTable>().texts[0x20001] = GetParam().text;
    EXPECT_EQ(SystemMessageText(0x20001, 0), GetParam().trimmed);
}

// In "Go\x01\x1F\x7F\x10 " the blank (32) and 0x10 are removed, then 0x7F (127) ends the trimming,
// so the control characters before it survive. The exclamation mark is 33, the first value that is
// kept. 0xE9 is negative as a signed char and would look smaller than 33, so the comparison has to
// be unsigned. The text is given with its length of 7 characters.
INSTANTIATE_TEST_SUITE_P(
    , SystemTextTrimming,
    ::testing::Values(TrimCase{"PeriodsBlanksTabsAndLineBreaks", "Done... \t.\r\n", "Done"},
                      TrimCase{"NothingButTrimmings", " \r\n.", ""},
                      TrimCase{"EveryControlBelowABlank", std::string("Go\x01\x1F\x7F\x10 ", 7), "Go\x01\x1F\x7F"},
                      TrimCase{"ExclamationMarkStays", "Stop!\r\n", "Stop!"},
                      TrimCase{"LettersAboveAsciiStay", "Caf\xE9\r\n", "Caf\xE9"},
                      TrimCase{"InnerPeriodsStay", "a.b.\r\n", "a.b"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// The ASCII case helpers change the letters a to z and A to Z and nothing else.
TEST(AsciiCase, OnlyTheAsciiLettersChange)
{
    // The marks @ [ ` { are the direct neighbours of the two letter ranges and catch a limit that
    // is off by one. The bytes from 0x80 up include upper and lower case pairs of the Windows code
    // page, such as 0xC9 and 0xE9, which a locale-aware conversion would change.
    const std::string text = "@AZ[`az{09 \xC0\xE0\xC9\xE9\x80\xFF";
    EXPECT_EQ(UpperAscii(text), "@AZ[`AZ{09 \xC0\xE0\xC9\xE9\x80\xFF");
    EXPECT_EQ(LowerAscii(text), "@az[`az{09 \xC0\xE0\xC9\xE9\x80\xFF");
}

// The exception takes its code from the thread's last error, so nothing that could change that
// value may run before RaiseLastOSError. Code 5 yields the number and the trimmed system text;
// code 0 has no failure to describe and gets a fixed sentence, but an exception is raised all the
// same.
TEST_F(PlatformUtilities, OperatingSystemErrorCarriesCodeAndText)
{
    os::SetLastError(5);
    try {
        RaiseLastOSError();
        FAIL() << "nothing raised";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 5u);
        EXPECT_STREQ(e.what(), "Win32 Error.  Code: 5.\nAccess is denied");
    }
    os::SetLastError(0);
    try {
        RaiseLastOSError();
        FAIL() << "nothing raised";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 0u);
        EXPECT_STREQ(e.what(), "A Win32 API function failed");
    }
}

// ---- Clipboard ----

std::string AnsiOf(const std::vector<BYTE>& data) { return data.empty() ? "?" : reinterpret_cast<const char*>(data.data()); }

// Copies the bytes into 16-bit units and keeps the terminator, which is why the expected text
// below ends with an added null. AnsiOf stops at the first null instead.
std::u16string WideOf(const std::vector<BYTE>& data)
{
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(&text[0], data.data(), text.size() * 2);
    return text;
}

struct ClipboardOrderCase {
    const char* name;
    DWORD platform;
    UINT first, second;
};

class ClipboardOrder : public LibHelperTest, public ::testing::WithParamInterface<ClipboardOrderCase> {};

TEST_P(ClipboardOrder, BothFormatsHoldTheSameTextInThePlatformsOrder)
{
    Version().platformId = GetParam().platform;
    const std::string text = "Caf\xE9 \x80 report\r\nline 2";
    // Older content that the new text has to replace; the 4 bytes are "old" and its terminator.
    Clipboard().Put(CF_TEXT, "old", 4);
    EXPECT_TRUE(SetClipboardText(text));
    EXPECT_EQ(Clipboard().setOrder, (std::vector<UINT>{GetParam().first, GetParam().second}));
    EXPECT_FALSE(Clipboard().open) << "closed again";
    EXPECT_EQ(Clipboard().owner, nullptr);
    std::vector<BYTE> ansi = Clipboard().Data(CF_TEXT);
    // Checked separately because AnsiOf ends at the terminator and can't show that it is there or
    // that nothing follows it.
    EXPECT_EQ(ansi.size(), text.size() + 1);
    EXPECT_EQ(AnsiOf(ansi), text);
    std::u16string wide = WideOf(Clipboard().Data(CF_UNICODETEXT));
    // The bytes are converted through the Windows code page: 0xE9 becomes U+00E9, but 0x80 becomes
    // the euro sign U+20AC. Merely widening each byte would get the second one wrong.
    EXPECT_EQ(wide, std::u16string(u"Caf\u00E9 \u20AC report\r\nline 2") + u'\0');
    // Once placed, the blocks belong to the clipboard and must not be freed by the program, so
    // NoOpenHandles doesn't fit here.
    EXPECT_EQ(Machine().OpenHandles(sim::HandleKind::GlobalBlock), 2u) << "the clipboard's two blocks only";
}

// NT gets the Unicode text first and Windows 9x the ANSI text first. The fault cases further down
// depend on this order, since it decides which format a first or second call stands for.
INSTANTIATE_TEST_SUITE_P(, ClipboardOrder,
                         ::testing::Values(ClipboardOrderCase{"NT", VER_PLATFORM_WIN32_NT, CF_UNICODETEXT, CF_TEXT},
                                           ClipboardOrderCase{"Windows9x", VER_PLATFORM_WIN32_WINDOWS, CF_TEXT,
                                                              CF_UNICODETEXT}),
                         [](const ::testing::TestParamInfo<ClipboardOrderCase>& info) {
                             return std::string(info.param.name);
                         });

class OneCharacter : public LibHelperTest, public ::testing::WithParamInterface<DWORD> {};

// The shortest text: one character and its terminating zero in each format, on either family.
TEST_P(OneCharacter, GetsItsTerminatorInBothFormats)
{
    Version().platformId = GetParam();
    Clipboard().Put(CF_TEXT, "older and longer", 17);
    EXPECT_TRUE(SetClipboardText("\xE9"));
    EXPECT_EQ(Clipboard().Data(CF_TEXT), (std::vector<BYTE>{0xE9, 0}));
    EXPECT_EQ(Clipboard().Data(CF_UNICODETEXT), (std::vector<BYTE>{0xE9, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(, OneCharacter, ::testing::Values(VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return info.param == VER_PLATFORM_WIN32_NT ? std::string("NT") : std::string("Windows9x");
                         });

TEST_F(PlatformUtilities, EmptyTextLeavesTheClipboardUntouched)
{
    Clipboard().Put(CF_TEXT, "previous", 9);
    // Starts the count afresh, so the zero below covers SetClipboardText alone. An empty text is
    // turned away before the clipboard is opened, and the user's content survives.
    Machine().ResetCalls();
    EXPECT_FALSE(SetClipboardText(""));
    EXPECT_EQ(Machine().TotalCalls(), 0u);
    EXPECT_EQ(AnsiOf(Clipboard().Data(CF_TEXT)), "previous");
}

// Emptying and closing are allowed only after a successful open; here the clipboard still belongs
// to another program. This failure gives false, while later ones raise an exception.
TEST_F(PlatformUtilities, ClipboardThatCannotBeOpenedGivesFalse)
{
    Machine().FailCall("OpenClipboard", 1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetClipboardText("text"));
    EXPECT_EQ(Machine().Calls("EmptyClipboard"), 0u);
    EXPECT_EQ(Machine().Calls("CloseClipboard"), 0u);
    EXPECT_TRUE(NoOpenHandles());
}

struct ClipboardFaultCase {
    const char* name;
    DWORD platform;
    const char* function;
    unsigned nth;
    bool raises;
    unsigned blocksLeft;  // on the clipboard afterwards
};

class ClipboardFaults : public LibHelperTest, public ::testing::WithParamInterface<ClipboardFaultCase> {};

// SetClipboardText either raises or returns true once the clipboard is open. Whichever it does,
// the clipboard must be closed exactly once, or no other program could use it.
TEST_P(ClipboardFaults, FreeUnplacedBlocksCloseTheClipboardAndRaiseWhereTheyMust)
{
    const ClipboardFaultCase& c = GetParam();
    Version().platformId = c.platform;
    Machine().FailCall(c.function, c.nth, ERROR_NOT_ENOUGH_MEMORY);
    bool raised = false;
    try {
        EXPECT_TRUE(SetClipboardText("report"));
    } catch (const EOSError& e) {
        raised = true;
        EXPECT_EQ(e.ErrorCode(), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_STREQ(e.what(), "Win32 Error.  Code: 8.\nNot enough memory resources are available to process this "
                               "command");
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_FALSE(Clipboard().open) << "closed on every path";
    EXPECT_EQ(Machine().Calls("CloseClipboard"), 1u);
    EXPECT_EQ(Clipboard().formats.size(), c.blocksLeft);
    // The blocks still allocated must match the formats on the clipboard. More would be a leak,
    // and fewer would mean that a block was freed although the clipboard owned it.
    EXPECT_EQ(Machine().OpenHandles(sim::HandleKind::GlobalBlock), c.blocksLeft)
        << "a block the clipboard did not take is freed";
}

// Each text is allocated, locked and placed before the next one starts, so a failure at the second
// leaves the first on the clipboard. In NTLockFails the second GlobalLock is for the ANSI text,
// and the Unicode block stays. On Windows 9x the Unicode text is an extra: if the clipboard
// refuses it the call still succeeds, but running out of memory for it raises as elsewhere.
INSTANTIATE_TEST_SUITE_P(
    , ClipboardFaults,
    ::testing::Values(ClipboardFaultCase{"NTUnicodeNotPut", VER_PLATFORM_WIN32_NT, "SetClipboardData", 1, true, 0},
                      ClipboardFaultCase{"NTAnsiNotPut", VER_PLATFORM_WIN32_NT, "SetClipboardData", 2, true, 1},
                      ClipboardFaultCase{"NTNoMemory", VER_PLATFORM_WIN32_NT, "GlobalAlloc", 1, true, 0},
                      ClipboardFaultCase{"NTLockFails", VER_PLATFORM_WIN32_NT, "GlobalLock", 2, true, 1},
                      ClipboardFaultCase{"NineXAnsiNotPut", VER_PLATFORM_WIN32_WINDOWS, "SetClipboardData", 1, true, 0},
                      ClipboardFaultCase{"NineXUnicodeFailureIgnored", VER_PLATFORM_WIN32_WINDOWS, "SetClipboardData",
                                         2, false, 1},
                      ClipboardFaultCase{"NineXUnicodeNoMemory", VER_PLATFORM_WIN32_WINDOWS, "GlobalAlloc", 2, true,
                                         1}),
    [](const ::testing::TestParamInfo<ClipboardFaultCase>& info) { return std::string(info.param.name); });

}  // namespace
