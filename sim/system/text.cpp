// System texts and the ANSI code page: FormatMessageA over a small system message table, and
// MultiByteToWideChar and WideCharToMultiByte for Windows-1252.
#include "sim/system/system.h"

#include <cstring>
#include <utility>

namespace sim {

namespace {

// Windows-1252's 0x80..0x9F; the unassigned ones map to the same C1 code, as Windows does.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A few entries of Windows' best-fit table for Windows-1252: Greek letters by the Latin letter they
// look like, and the fullwidth forms of ASCII (a fullwidth quote becomes a real quote).
bool BestFitChar(char16_t w, char& c)
{
    static const std::pair<char16_t, char> greek[] = {
        {0x0393, 'G'}, {0x0398, 'T'}, {0x03A3, 'S'}, {0x03A6, 'F'}, {0x03A9, 'O'}, {0x03B1, 'a'},
        {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'p'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03C6, 'f'}};
    if (w >= 0xFF01 && w <= 0xFF5E) {
        c = static_cast<char>(w - 0xFF01 + 0x21);
        return true;
    }
    for (const auto& entry : greek)
        if (entry.first == w) {
            c = entry.second;
            return true;
        }
    return false;
}

}  // namespace

// Only 0x80 to 0x9F go through the table; any other byte already equals its Unicode code. Byte
// 0x80 gives Cp1252High[0], U+20AC, while 0xE9 stays U+00E9.
char16_t AnsiToWide(unsigned char c) { return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c); }

// The inverse of AnsiToWide: whatever that function yields for a byte comes back here as the same
// byte. On false, c is left untouched, and WideToAnsi relies on that for its preset '?'.
bool WideToAnsiChar(char16_t w, char& c)
{
    // Codes 0x80 to 0x9F are left out of the direct range because those bytes stand for the
    // table's characters. U+0081 is still found, as the table holds it at its own position, but
    // U+0080 is not and gives false.
    if (w < 0x80 || (w >= 0xA0 && w < 0x100)) {
        c = static_cast<char>(w);
        return true;
    }
    // The position in the table gives the byte: U+2122 is at index 25 (0x19), so it becomes 0x99.
    for (int k = 0; k < 32; ++k) {
        if (Cp1252High[k] == w) {
            c = static_cast<char>(0x80 + k);
            return true;
        }
    }
    return false;
}

// Converts unit by unit, so the result has exactly count bytes. A character outside the BMP
// arrives as two surrogates and leaves two question marks. Zeros within the count are converted
// like any other unit.
std::string WideToAnsi(const char16_t* text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char c = '?';
        WideToAnsiChar(text[i], c);
        out += c;
    }
    return out;
}

MessageTable::MessageTable()
{
    texts = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {6, "The handle is invalid.\r\n"},
        {8, "Not enough memory resources are available to process this command.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {122, "The data area passed to a system call is too small.\r\n"},
        {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {126, "The specified module could not be found.\r\n"},
        {127, "The specified procedure could not be found.\r\n"},
        {193, "%1 is not a valid Win32 application.\r\n"},
        {577,
         "Windows cannot verify the digital signature for this file. A recent hardware or software change might "
         "have installed a file that is signed incorrectly or damaged, or that might be malicious software from an "
         "unknown source.\r\n"},
        {1052, "The requested control is not valid for this service.\r\n"},
        {1056, "An instance of the service is already running.\r\n"},
        {1058,
         "The service cannot be started, either because it is disabled or because it has no enabled devices "
         "associated with it.\r\n"},
        {1060, "The specified service does not exist as an installed service.\r\n"},
        {1062, "The service has not been started.\r\n"},
        {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
        {1418, "Thread does not have a clipboard open.\r\n"},
        {1813, "The specified resource type cannot be found in the image file.\r\n"},
    };
}

}  // namespace sim

namespace os {

namespace {

// Expands the insert sequences of a message; false when an insert needs an argument.
bool ExpandInserts(const std::string& text, const DWORD_PTR* arguments, std::string& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A percent sign that is the last character has nothing to introduce and is copied as it
        // is.
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char n = text[++i];
        // %0 ends the message at once: whatever follows it in the text is dropped, and no line
        // break is added.
        if (n == '0') return true;
        if (n >= '1' && n <= '9') {
            // What was expanded so far stays in out, so the caller must discard it on false.
            // FormatMessageA does so and reports ERROR_INVALID_PARAMETER.
            if (!arguments) return false;
            unsigned index = static_cast<unsigned>(n - '0');
            // An insert number has at most two digits. %12 gives 1 * 10 + 2 = 12, while %123 is
            // insert 12 followed by a literal 3.
            if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                index = index * 10 + static_cast<unsigned>(text[++i] - '0');
            // Inserts count from 1 and the array from 0, so %1 reads arguments[0]. The array
            // carries no length: the caller must supply an entry for the highest insert in the
            // text. Each entry is taken as a pointer to a zero-terminated string, and a null one
            // expands to nothing.
            const char* arg = reinterpret_cast<const char*>(arguments[index - 1]);
            out += arg ? arg : "";
        } else if (n == 'n') {
            out += "\r\n";
        } else if (n == 'r') {
            out += '\r';
        } else if (n == 't') {
            out += '\t';
        } else {
            out += n;  // %% %. %! and %blank stand for the character itself
        }
    }
    return true;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments)
{
    if (!sim::machine().Enter("FormatMessageA")) return 0;
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
        (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !buffer || size > 65536) {
        // Only the system's table, no local heap to allocate from; buffers are documented up to 64K.
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& table = sim::machine().Part<sim::MessageTable>();
    // Recorded before the language is checked, so a call refused for its language still shows up
    // here. Calls turned away by the parameter check above do not.
    table.requestedLanguages.push_back(languageId);
    if (!table.languages.count(languageId)) {
        sim::SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    auto it = table.texts.find(messageId);
    if (it == table.texts.end()) {
        sim::SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string text;
    // With this flag, message 193 comes back with a literal %1. Without it, an argument array
    // holding "a.exe" makes the text start with "a.exe is not a valid", and a call without an
    // array fails.
    if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
        text = it->second;
    } else {
        // Only argument arrays of strings are modelled; a va_list is not read.
        const DWORD_PTR* array =
            (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) ? reinterpret_cast<const DWORD_PTR*>(arguments) : nullptr;
        if (!ExpandInserts(it->second, array, text)) {
            sim::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // The size counts the terminating zero, the return value does not. "Access is denied." with
    // its line break is 19 characters, so it needs a size of 20 and returns 19. The check precedes
    // the copy, so a buffer that is too small is left unchanged.
    if (text.size() + 1 > size) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                        int wideCharCount)
{
    if (!sim::machine().Enter("MultiByteToWideChar")) return 0;
    // Windows-1252 maps every byte and composes nothing, so these two flags change nothing; the
    // composite and glyph forms are not modelled and are refused as unknown bits are.
    if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        sim::SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Only the ANSI code page is modelled; the same buffer for both sides is refused.
    if (codePage != CP_ACP || !multiByte || multiByteCount == 0 || wideCharCount < 0 ||
        (wideCharCount > 0 && !wideChar) ||
        (wideChar && static_cast<const void*>(wideChar) == static_cast<const void*>(multiByte))) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    if (wideCharCount == 0) return static_cast<int>(count);
    if (count > static_cast<size_t>(wideCharCount)) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) wideChar[i] = sim::AnsiToWide(static_cast<unsigned char>(multiByte[i]));
    return static_cast<int>(count);
}

// Characters the code page lacks become their best fit (some of them, unless WC_NO_BEST_FIT_CHARS
// is given), else the default character ('?' unless one is given). A best fit is no default.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!sim::machine().Enter("WideCharToMultiByte")) return 0;
    // WC_ERR_INVALID_CHARS is for UTF-8 alone, and the composite checks are not modelled: refused
    // as unknown bits are.
    if (flags & ~WC_NO_BEST_FIT_CHARS) {
        sim::SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (codePage != CP_ACP || !wideChar || wideCharCount == 0 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByte) ||
        (multiByte && static_cast<const void*>(multiByte) == static_cast<const void*>(wideChar))) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = 0;
    if (wideCharCount < 0) {
        while (wideChar[count]) ++count;
        ++count;  // the terminating zero is converted too
    } else {
        count = static_cast<size_t>(wideCharCount);
    }
    std::string out;
    bool usedDefault = false;
    for (size_t i = 0; i < count; ++i) {
        char c = 0;
        if (!sim::WideToAnsiChar(wideChar[i], c) &&
            ((flags & WC_NO_BEST_FIT_CHARS) || !sim::BestFitChar(wideChar[i], c))) {
            c = defaultChar ? *defaultChar : '?';
            usedDefault = true;
        }
        out += c;
    }
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (multiByteCount == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(multiByteCount)) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByte, out.data(), out.size());
    return static_cast<int>(out.size());
}

}  // namespace os
