#include "ui/SysUtils.h"

#include "os/os.h"

#include <climits>

namespace {

// Zero is excluded so that skipping blanks stops at the end of the string.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' && c != 0; }

// One argument from p; returns where the next one starts.
const char* NextParam(const char* p, std::string& param)
{
    param.clear();
    for (;;) {
        while (IsSeparator(*p)) ++p;
        if (p[0] == '"' && p[1] == '"') p += 2;
        else break;
    }
    // Quotes may also open in mid-argument: a"b c"d gives ab cd.
    while (*p && !IsSeparator(*p)) {
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') param += *p++;
            // An unclosed quote leaves p at the terminating zero, which must not be stepped over.
            if (*p) ++p;
        } else {
            param += *p++;
        }
    }
    return p;
}

}  // namespace

int CommandLineParamCount(const char* commandLine)
{
    if (!commandLine) return 0;
    std::string param;
    // The program's name is read first and not counted.
    const char* p = NextParam(commandLine, param);
    int count = 0;
    for (;;) {
        p = NextParam(p, param);
        if (param.empty()) return count;
        ++count;
    }
}

std::string CommandLineParamStr(const char* commandLine, int index)
{
    if (!commandLine || index < 0) return std::string();
    std::string param;
    const char* p = commandLine;
    for (int i = 0;; ++i) {
        p = NextParam(p, param);
        if (i == index || param.empty()) return param;
    }
}

int ParamCount() { return CommandLineParamCount(os::GetCommandLineA()); }

std::string ParamStr(int index) { return CommandLineParamStr(os::GetCommandLineA(), index); }

int StrToIntDef(const std::string& text, int fallback)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return fallback;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else return fallback;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL) return fallback;
    }
    if (base == 10) {
        if (negative ? value > -(long long)INT_MIN : value > INT_MAX) return fallback;
        return static_cast<int>(negative ? -value : value);
    }
    // Hexadecimal texts name the 32 bits, and a sign negates them in 32 bits ("-$80000000" is
    // INT_MIN): in unsigned arithmetic, where that cannot overflow.
    unsigned bits = static_cast<unsigned>(value);
    if (negative) bits = 0u - bits;
    return bits <= static_cast<unsigned>(INT_MAX) ? static_cast<int>(bits) : -static_cast<int>(~bits) - 1;
}
