// lentrixctl.exe: the setup window's operations from a script (cli/Ctl.h), on the real PC.
#include "cli/Ctl.h"
#include "os/dlls.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The console's line ends: an LF without a CR before it gets one, so that the report's own CR LF
// lines pass unchanged.
std::string WithCrLf(const std::string& text)
{
    std::string converted;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted += '\r';
        converted += text[i];
    }
    return converted;
}

void Write(FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv)
{
    // Run by an administrator for changes: no DLL from its own folder or the current directory.
    os::LimitDllSearchToSystem32();
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    ctl::Program program;
    program.name = "lentrixctl";
    program.is64Bit = true;
    program.usage = "usage: lentrixctl COMMAND [ARGUMENTS]\n";
    std::ostringstream out, err;
    ctl::Result result = ctl::Run(std::vector<std::string>(argv + 1, argv + argc), program, out, err);
    Write(stdout, WithCrLf(out.str()));
    Write(stderr, WithCrLf(err.str()));
    return result.exitCode;
}
