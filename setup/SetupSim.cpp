// setup-sim.exe's additions: the package staged on the simulated PC (the INF files are the real
// ones of inf/, built in), and the grid's cell texts for a program that drives the real window.
#include "setup/SetupSim.h"

#include "setup/SetupF.h"
#include "sim/core.h"
#include "sim/system/system.h"

#include <windows.h>

#include <string>
#include <vector>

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

// The texts a paint draws, with the rectangle each is clipped to.
class TextCapture : public TCanvasSurface {
public:
    struct Text {
        TRect clip;
        std::string text;
    };
    std::vector<Text> texts;

    void FillRect(const TRect&, TColor) override {}
    void TextRect(const TRect& clip, int, int, const std::string& text, const TFont&, TColor, bool) override
    {
        texts.push_back(Text{clip, text});
    }
    void Line(int, int, int, int, TColor, int) override {}
    void FocusRect(const TRect&) override {}
    void StretchDraw(const TRect&, const TBitmap&) override {}
    TSize TextExtent(const std::string& text, const TFont& font) override
    {
        int height = font.Height < 0 ? -font.Height : font.Height;
        return TSize{static_cast<int>(text.size()) * height / 2, height};
    }
};

void AnswerCell(TfrmSetup& form, TMessage& message)
{
    message.Result = 0;
    HWND reply = reinterpret_cast<HWND>(message.WParam);
    int col = LOWORD(message.LParam), row = HIWORD(message.LParam);
    TRect cell = form.dgDevices->CellRect(col, row);
    if (!IsWindow(reply) || cell.IsEmpty()) return;
    TextCapture capture;
    form.dgDevices->PeerPaint(capture);
    std::string text;
    for (const auto& drawn : capture.texts)
        if (drawn.clip == cell) text += drawn.text;
    COPYDATASTRUCT data = {};
    data.dwData = MAKELONG(col, row);
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = text.empty() ? nullptr : &text[0];
    SendMessageA(reply, WM_COPYDATA, reinterpret_cast<WPARAM>(form.Handle()), reinterpret_cast<LPARAM>(&data));
    message.Result = 1;
}

}  // namespace

void StagePackage()
{
    auto& files = sim::machine().Part<sim::FileSystem>();
    const std::string folder = PackageFolder;
    auto missing = [&](const char* name) { return files.FindFile(folder + "\\" + name) == nullptr; };
    files.AddDirectory(folder);
    for (const char* program : {"KW64.EXE", "setup.exe", "lentrix.sys"})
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

void ServeGridCells(TfrmSetup& form)
{
    TfrmSetup* target = &form;
    form.SetMessageHandler(GridCellTextMessage, [target](TMessage& message) { AnswerCell(*target, message); });
}

}  // namespace setupsim
