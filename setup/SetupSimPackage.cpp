// The unpacked package on the simulated PC, for the programs that start from it there (setup-sim.exe,
// lentrix-sim): its programs as versioned images and the real INF files of inf/, built in.
#include "setup/SetupSim.h"

#include "sim/core.h"
#include "sim/system/system.h"

#include <string>

namespace setupsim {

// The INF files as they are in inf/ (SetupSimInfs.cpp, made by the build).
struct EmbeddedFile {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};
extern const EmbeddedFile PackageInfs[];
extern const size_t PackageInfCount;

namespace {

const char* const PackageVersion = "1.2.0.12";

}  // namespace

void StagePackage()
{
    auto& files = sim::machine().Part<sim::FileSystem>();
    const std::string folder = PackageFolder;
    auto missing = [&](const char* name) { return files.FindFile(folder + "\\" + name) == nullptr; };
    files.AddDirectory(folder);
    for (const char* program : {"KW64.EXE", "setup.exe", "lentrixctl.exe", "lentrix.sys"})
        if (missing(program)) files.AddVersionedFile(folder + "\\" + program, sim::SimpleVersion(PackageVersion, 0, 0x04B0));
    for (size_t i = 0; i < PackageInfCount; ++i) {
        const EmbeddedFile& inf = PackageInfs[i];
        if (!missing(inf.name)) continue;
        sim::FileEntry entry;
        entry.format = sim::FileEntry::Format::Data;
        entry.data.assign(inf.bytes, inf.bytes + inf.size);
        files.AddFile(folder + "\\" + inf.name, entry);
    }
    files.currentDirectory = folder;
    files.SetModulePath(folder + "\\setup.exe");
}

}  // namespace setupsim
