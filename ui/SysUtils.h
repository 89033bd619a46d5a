// The run-time library's command-line and number helpers the program body and the window use.
#pragma once

#include <string>

// The program's arguments, split the framework's way: blanks and control characters separate
// them, a double quote opens or closes a quoted stretch and is dropped, a pair of quotes that
// begins an argument is skipped; an argument that comes out empty ends the list. ParamStr(0)
// is the program as the command line names it; an index past the last gives "".
int ParamCount();
std::string ParamStr(int index);
// The same over a given command line.
int CommandLineParamCount(const char* commandLine);
std::string CommandLineParamStr(const char* commandLine, int index);

// A decimal integer with an optional sign (or $hex / 0x hex), the whole text, in 32 bits;
// otherwise fallback.
int StrToIntDef(const std::string& text, int fallback);
