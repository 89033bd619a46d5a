// The INF reader and the install of an INF section on the simulated PC: what SetupAPI does with
// a legacy (non-PnP) service INF's DefaultInstall section, read from the file's text. Everything
// is checked before anything changes, so a failing install leaves the machine as it was.
#include "sim/core.h"
#include "sim/system/shell.h"
#include "sim/system/system.h"

#include <cstdlib>

namespace sim {

namespace {

constexpr DWORD StopServiceFirst = 0x00000200;  // SPSVCINST_STOPSERVICE: DelService stops it first

// Only ASCII letters are changed, so the result doesn't depend on the locale. Section names, keys
// and string names pass through here before they are compared or stored, which makes their lookups
// case-insensitive.
std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The carriage return counts as a blank so that trimming also cleans lines from a file with CRLF
// endings, which Parse cuts at the line feed alone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A physical line without its comment; quoted semicolons stay.
std::string WithoutComment(const std::string& line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A doubled quote inside quoted text flips the state twice, so it leaves the scan still
        // inside the quotes.
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// A logical line split into its key and fields: blanks around unquoted text dropped, quotes
// removed ("" inside quotes is one quote), "=" outside quotes ending the key.
InfFile::Line SplitLine(const std::string& text, bool& hasKey)
{
    InfFile::Line line;
    std::vector<std::string> parts;
    std::string current;
    // Cutting at this length drops trailing blanks without touching quoted ones: unquoted blanks
    // are appended but don't move it, while quoted characters do. The text a b followed by two
    // blanks gives "a b".
    size_t kept = 0;       // length of current up to its last character that is not a trailing blank
    bool started = false;  // current has begun (leading blanks are skipped)
    bool quoted = false;
    hasKey = false;
    auto finish = [&]() {
        parts.push_back(current.substr(0, kept));
        current.clear();
        kept = 0;
        started = false;
    };
    // Traced example: x = "a;b " , c gives the key x and the two fields "a;b " and "c", the quoted
    // trailing blank surviving in the first.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            kept = current.size();
        } else if (c == '"') {
            quoted = started = true;
            // Opening a quote makes the blanks before it count, so they stay between unquoted text
            // and the quoted text that follows.
            kept = current.size();
        } else if (c == '=' && !hasKey && parts.empty()) {
            line.key = current.substr(0, kept);
            hasKey = true;
            current.clear();
            kept = 0;
            started = false;
        } else if (c == ',') {
            finish();
        } else if (IsBlank(c)) {
            if (started) current += c;
        } else {
            current += c;
            kept = current.size();
            started = true;
        }
    }
    // The last field has no comma after it, so it is closed here. It also means a line has at
    // least one field, an empty one for "key=".
    finish();
    line.fields = parts;
    return line;
}

// %key% replaced by the [Strings] entry, %% by one percent sign; unknown keys (the directory
// ids among them) stay for the installer.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& strings)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign with no partner further on is copied as plain text.
        size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (end == std::string::npos) {
            out += text[i];
            continue;
        }
        // Replacement is a single pass: text taken from the strings is not scanned again. With
        // Name=Demo, "%name% 5%% %12%" becomes "Demo 5% %12%".
        std::string key = text.substr(i + 1, end - i - 1);
        auto it = strings.find(Upper(key));
        if (key.empty())
            out += '%';
        else if (it != strings.end())
            out += it->second;
        else
            out += text.substr(i, end - i + 1);
        // Continuing after the closing percent keeps it from being read as the opening of another
        // key.
        i = end;
    }
    return out;
}

// Returns false for empty text, for trailing characters such as "3x" and for values out of range;
// value is then left as it was, so a caller's default survives.
bool ParseNumber(const std::string& text, DWORD& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // The range test matters where unsigned long has 64 bits; there 0x100000000 would otherwise be
    // cut to 0 by the cast.
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    value = static_cast<DWORD>(v);
    return true;
}

// Fields left off the end of an INF line read as empty, so callers treat "absent" and "blank"
// alike.
std::string Field(const std::vector<std::string>& fields, size_t index)
{
    return index < fields.size() ? fields[index] : std::string();
}

std::string ParentKey(const std::string& key)
{
    size_t slash = key.find_last_of('\\');
    if (slash == std::string::npos || key.size() <= 3) return std::string();
    return slash == 2 ? key.substr(0, 3) : key.substr(0, slash);
}

// Puts exactly one backslash at the joint whether or not the folder ends in one or the name begins
// with some. An empty name returns the folder unchanged, which lets optional subfolders be passed
// straight in.
std::string Join(const std::string& folder, const std::string& name)
{
    if (name.empty()) return folder;
    std::string tail = name;
    while (!tail.empty() && tail[0] == '\\') tail.erase(0, 1);
    return folder.empty() || folder.back() == '\\' ? folder + tail : folder + "\\" + tail;
}

// One planned copy. The source is already resolved and was found when the plan was read, while the
// target is resolved only when the copy is made.
struct FileCopy {
    std::string source;  // resolved key of the source file
    std::string target;  // path of the destination as the installing process names it
};

struct ServiceChange {
    bool add;
    ServiceRecord record;  // the name only for a delete
    DWORD flags = 0;
};

// What an install section will do, worked out (and checked) before anything is done.
class InstallPlan {
public:
    InstallPlan(const InfFile& inf, std::string infFolder, bool is64Bit)
        : inf_(inf), folder_(std::move(infFolder)), is64Bit_(is64Bit)
    {
    }

    DWORD Read(const std::string& section)
    {
        // One CopyFiles or DelFiles line may name several lists, one per field. Empty fields are
        // skipped here because ReadFiles looks at the first character. Other keys are ignored, not
        // refused.
        for (const auto& line : inf_.Section(section)) {
            std::string key = Upper(line.key);
            for (const auto& list : line.fields) {
                if (list.empty()) continue;
                DWORD error = key == "COPYFILES"  ? ReadFiles(list, true)
                              : key == "DELFILES" ? ReadFiles(list, false)
                                                  : 0;
                if (error) return error;
            }
        }
        // The services section is named after the section actually chosen, decoration included:
        // DefaultInstall.NTamd64 leads to DefaultInstall.NTamd64.Services. A missing one reads as
        // empty, so an install without services succeeds.
        for (const auto& line : inf_.Section(section + ".Services")) {
            std::string key = Upper(line.key);
            DWORD error = key == "ADDSERVICE"   ? ReadAddService(line.fields)
                          : key == "DELSERVICE" ? ReadDelService(line.fields)
                                                : 0;
            if (error) return error;
        }
        return 0;
    }

    void Perform() const
    {
        auto& fs = machine().Part<FileSystem>();
        // Deletes run before copies, so a file that is both deleted and a copy target ends up
        // present. Erasing a key that isn't there does nothing.
        for (const auto& target : deletes_) fs.files.erase(fs.Resolve(target));
        for (const auto& copy : copies_) {
            // Missing parent folders are added from the file upwards until one exists. For
            // C:\A\B\x.sys with only C:\A present, C:\A\B is added and the walk stops.
            std::string key = fs.Resolve(copy.target);
            for (std::string dir = ParentKey(key); !dir.empty() && !fs.directories.count(dir); dir = ParentKey(dir))
                fs.directories.insert(dir);
            fs.files[key] = fs.files.at(copy.source);
        }
        auto& services = machine().Part<Services>();
        for (const auto& change : services_) {
            // Looked up afresh for each change, so later lines see the effect of earlier ones: a
            // DelService followed by an AddService of the same name creates a new record.
            ServiceRecord* existing = services.Find(change.record.name);
            if (change.add && existing) {
                // An existing service takes the section's configuration and keeps its state.
                existing->displayName = change.record.displayName;
                existing->type = change.record.type;
                existing->startType = change.record.startType;
                existing->errorControl = change.record.errorControl;
                existing->imagePath = change.record.imagePath;
            } else if (change.add) {
                services.Add(change.record);
            } else if (existing) {
                // The stop control and the state must be set before Remove, while the record still
                // exists. A service that is already stopped gets no control.
                if ((change.flags & StopServiceFirst) && existing->state != SERVICE_STOPPED) {
                    existing->controls.push_back(SERVICE_CONTROL_STOP);
                    existing->state = SERVICE_STOPPED;
                }
                services.Remove(change.record.name);
            }
        }
    }

private:
    // A directory id as the installing process names it; empty for one we do not know.
    std::string DirId(const std::string& id) const
    {
        const std::string& windows = machine().Part<FileSystem>().windowsDirectory;
        DWORD n = 0;
        // Text that isn't a number, such as an unknown string key left by Substitute, counts as an
        // unknown id.
        if (!ParseNumber(id, n)) return std::string();
        switch (n) {
            case 1:
                return folder_;
            case 10:
                return windows;
            case 11:
                return windows + "\\System32";
            case 12:
                return windows + "\\System32\\drivers";
            case 17:
                return windows + "\\INF";
            default:
                return std::string();
        }
    }

    // Runs after Substitute, which left the directory ids in place. With C:\Windows as the Windows
    // folder, "%12%\x.sys" becomes "C:\Windows\System32\drivers\x.sys". For an unknown id only the
    // opening percent is copied and the scan goes on at the next character, so the text stays
    // readable as written.
    std::string ExpandDirIds(const std::string& text) const
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
            std::string dir = end == std::string::npos ? std::string() : DirId(text.substr(i + 1, end - i - 1));
            if (dir.empty()) {
                out += text[i];
                continue;
            }
            out += dir;
            i = end;
        }
        return out;
    }

    // The platform's variant of a section when the file has one (SourceDisksFiles.amd64).
    std::string Platform(const std::string& section) const
    {
        std::string decorated = section + (is64Bit_ ? ".amd64" : ".x86");
        return inf_.HasSection(decorated) ? decorated : section;
    }

    // The folder that a file section's files go to or leave: DestinationDirs, its DefaultDestDir,
    // or the system folder.
    DWORD Destination(const std::string& section, std::string& folder) const
    {
        // The section's own entry wins over DefaultDestDir. For @file the caller passes
        // "DefaultDestDir" as the section, so both lookups ask for the same key.
        const std::vector<std::string>* dest = inf_.Find("DestinationDirs", section);
        if (!dest) dest = inf_.Find("DestinationDirs", "DefaultDestDir");
        folder = dest ? DirId(Field(*dest, 0)) : DirId("11");
        // An entry that exists but holds an unknown id is an error; the system folder is used only
        // when there is no entry at all.
        if (folder.empty()) return ErrorLineNotFound;
        // The optional second field is a subfolder: "10,Temp" means Temp below the Windows folder.
        if (dest) folder = Join(folder, ExpandDirIds(Field(*dest, 1)));
        return 0;
    }

    // Finds a file by two lookups: its SourceDisksFiles line gives a disk id and a subfolder, and
    // that disk's SourceDisksNames line gives a path in its fourth field. With the INF in C:\Drv,
    // "x.sys = 1,bin" and "1 = Disk,,,\amd64" lead to C:\Drv\amd64\bin\x.sys.
    DWORD Source(const std::string& name, std::string& key) const
    {
        const std::vector<std::string>* file = inf_.Find(Platform("SourceDisksFiles"), name);
        if (!file) return ErrorLineNotFound;
        const std::vector<std::string>* disk = inf_.Find(Platform("SourceDisksNames"), Field(*file, 0));
        if (!disk) return ErrorLineNotFound;
        std::string path = Join(Join(folder_, Field(*disk, 3)), Field(*file, 1));
        auto& fs = machine().Part<FileSystem>();
        key = fs.Resolve(Join(path, name));
        // Checking for the file now is what lets a missing source fail the install before Perform
        // has changed anything.
        if (key.empty() || !fs.files.count(key)) return ERROR_FILE_NOT_FOUND;
        return 0;
    }

    DWORD AddFile(const std::string& destFolder, const std::string& target, const std::string& source, bool copy)
    {
        std::string destination = Join(destFolder, target);
        // A delete needs no source, so DelFiles works for files that SourceDisksFiles doesn't
        // list, and the target isn't required to exist.
        if (!copy) {
            deletes_.push_back(destination);
            return 0;
        }
        FileCopy c;
        c.target = destination;
        // Without a source name of its own, the file has the same name on the source as at the
        // destination.
        DWORD error = Source(source.empty() ? target : source, c.source);
        if (error) return error;
        copies_.push_back(c);
        return 0;
    }

    // CopyFiles and DelFiles: a file section's name, or @file for one file.
    DWORD ReadFiles(const std::string& list, bool copy)
    {
        std::string folder;
        if (list[0] == '@') {
            DWORD error = Destination("DefaultDestDir", folder);
            return error ? error : AddFile(folder, list.substr(1), std::string(), copy);
        }
        if (!inf_.HasSection(list)) return ErrorSectionNotFound;
        DWORD error = Destination(list, folder);
        if (error) return error;
        // A line containing "=" counts by its key alone: the key is the target and the source
        // name, and what follows the sign isn't used.
        for (const auto& line : inf_.Section(list)) {
            // destination-file-name[,source-file-name[,,flags]]
            const std::vector<std::string>& f = line.key.empty() ? line.fields : std::vector<std::string>{line.key};
            if (Field(f, 0).empty()) continue;
            error = AddFile(folder, Field(f, 0), line.key.empty() ? Field(f, 1) : std::string(), copy);
            if (error) return error;
        }
        return 0;
    }

    // AddService = name,flags,service-install-section
    DWORD ReadAddService(const std::vector<std::string>& fields)
    {
        std::string name = Field(fields, 0), section = Field(fields, 2);
        if (name.empty() || section.empty()) return ErrorBadServiceInstallSect;
        if (!inf_.HasSection(section)) return ErrorSectionNotFound;
        ServiceChange change;
        change.add = true;
        change.record.name = name;
        DWORD flags = 0;
        // Empty flags mean 0, but flags that aren't a number refuse the whole section.
        if (!Field(fields, 1).empty() && !ParseNumber(Field(fields, 1), flags)) return ErrorBadServiceInstallSect;
        change.flags = flags;
        const std::vector<std::string>* type = inf_.Find(section, "ServiceType");
        const std::vector<std::string>* start = inf_.Find(section, "StartType");
        const std::vector<std::string>* errors = inf_.Find(section, "ErrorControl");
        const std::vector<std::string>* binary = inf_.Find(section, "ServiceBinary");
        // All four entries are required and the first three must be numbers. The record may be
        // half filled when this fails, which does no harm because it joins the plan only at the
        // end.
        if (!type || !start || !errors || !binary || !ParseNumber(Field(*type, 0), change.record.type) ||
            !ParseNumber(Field(*start, 0), change.record.startType) ||
            !ParseNumber(Field(*errors, 0), change.record.errorControl) || Field(*binary, 0).empty())
            return ErrorBadServiceInstallSect;
        const std::vector<std::string>* display = inf_.Find(section, "DisplayName");
        change.record.displayName = display && !Field(*display, 0).empty() ? Field(*display, 0) : name;
        // Directory ids must be expanded first, since ImagePath compares the start of the path
        // with the real Windows folder. "%12%\x.sys" ends as "\SystemRoot\System32\drivers\x.sys".
        change.record.imagePath = ImagePath(ExpandDirIds(Field(*binary, 0)));
        services_.push_back(change);
        return 0;
    }

    // DelService = name[,flags]
    DWORD ReadDelService(const std::vector<std::string>& fields)
    {
        ServiceChange change;
        change.add = false;
        change.record.name = Field(fields, 0);
        if (change.record.name.empty()) return ErrorBadServiceInstallSect;
        if (!Field(fields, 1).empty() && !ParseNumber(Field(fields, 1), change.flags))
            return ErrorBadServiceInstallSect;
        services_.push_back(change);
        return 0;
    }

    // A kernel driver's binary inside the Windows folder is stored relative to it, below
    // \SystemRoot\; any other path as an NT path.
    static std::string ImagePath(const std::string& path)
    {
        const std::string& windows = machine().Part<FileSystem>().windowsDirectory;
        if (Upper(path).compare(0, windows.size() + 1, Upper(windows) + "\\") == 0)
            return "\\SystemRoot\\" + path.substr(windows.size() + 1);
        return "\\??\\" + path;
    }

    // Held by reference, so the parsed INF must outlive the plan.
    const InfFile& inf_;
    std::string folder_;
    bool is64Bit_;
    std::vector<std::string> deletes_;
    std::vector<FileCopy> copies_;
    std::vector<ServiceChange> services_;
};

}  // namespace

// Works in passes: physical lines are joined into logical ones, the strings are collected, then
// lines are split and substituted, and last the signature is checked. On failure the object holds
// no sections and error is set.
bool InfFile::Parse(const std::string& text, DWORD& error)
{
    sections_.clear();
    std::vector<std::pair<std::string, std::string>> logical;  // (section, line text)
    std::string section, pending;
    bool inSection = false;
    size_t pos = 0;
    // The test includes the end of the text, so text ending in a line feed gets one more, empty,
    // line. That line completes a continuation still pending from the line before.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(WithoutComment(text.substr(pos, end - pos)));
        pos = end + 1;
        // Comments and blanks are already gone, so a backslash followed by a comment still
        // continues the line. Blanks before the backslash are kept, those at the start of the next
        // line are not.
        if (!line.empty() && line.back() == '\\') {  // continued on the next line
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.empty()) continue;
        if (line[0] == '[') {
            // A header without its closing bracket takes the rest of the line as the name.
            size_t close = line.find(']');
            section = Upper(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            inSection = true;
            // Creates the entry even if no lines follow, so HasSection can tell an empty section
            // from a missing one. A repeated header adds to the same section.
            sections_[section];
            continue;
        }
        // Text before the first header belongs to no section and is dropped.
        if (inSection) logical.emplace_back(section, line);
    }

    std::map<std::string, std::string> strings;
    // The strings need a pass of their own because [Strings] may stand after the sections that use
    // it. If a string is defined twice, the last definition wins.
    for (const auto& l : logical) {
        if (l.first != "STRINGS") continue;
        bool hasKey = false;
        Line line = SplitLine(l.second, hasKey);
        if (hasKey) strings[Upper(line.key)] = Field(line.fields, 0);
    }
    for (const auto& l : logical) {
        bool hasKey = false;
        Line line = SplitLine(l.second, hasKey);
        if (l.first != "STRINGS") {
            line.key = Substitute(line.key, strings);
            for (auto& field : line.fields) field = Substitute(field, strings);
        }
        sections_[l.first].push_back(line);
    }

    // Checked after substitution, so the signature may itself come from a string. A missing
    // Version section or Signature entry fails like a wrong one.
    const std::vector<std::string>* signature = Find("Version", "Signature");
    std::string style = signature ? Upper(Field(*signature, 0)) : std::string();
    if (style != "$WINDOWS NT$" && style != "$CHICAGO$" && style != "$WINDOWS 95$") {
        sections_.clear();
        error = ErrorWrongInfStyle;
        return false;
    }
    error = 0;
    return true;
}

bool InfFile::HasSection(const std::string& name) const { return sections_.count(Upper(name)) != 0; }

const std::vector<InfFile::Line>& InfFile::Section(const std::string& name) const
{
    // Callers get a reference, so a missing section needs an empty list that outlives the call.
    static const std::vector<Line> none;
    auto it = sections_.find(Upper(name));
    return it == sections_.end() ? none : it->second;
}

// Returns the fields of the first line with that key, or null if the section or key is missing.
// The pointer leads into this object's own storage, so it must not be used after another Parse.
const std::vector<std::string>* InfFile::Find(const std::string& section, const std::string& key) const
{
    std::string wanted = Upper(key);
    for (const auto& line : Section(section))
        if (Upper(line.key) == wanted) return &line.fields;
    return nullptr;
}

DWORD InstallInfSection(const std::string& infPath, const std::string& section, bool process64Bit,
                        std::string* decorated)
{
    // Cleared up front and set only after Perform, so the caller sees an empty name after any
    // failure.
    if (decorated) decorated->clear();
    auto& fs = machine().Part<FileSystem>();
    const FileEntry* file = fs.FindFile(infPath);
    if (!file) return fs.MissingError(infPath);
    InfFile inf;
    DWORD error = 0;
    if (!inf.Parse(std::string(file->data.begin(), file->data.end()), error)) return error;

    std::string chosen;
    // The most specific name comes first and only one section is used. A 64-bit install of
    // DefaultInstall tries DefaultInstall.NTamd64, then DefaultInstall.NT, then DefaultInstall.
    for (const std::string& candidate : {section + (process64Bit ? ".NTamd64" : ".NTx86"), section + ".NT", section}) {
        if (inf.HasSection(candidate)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.empty()) return ErrorSectionNotFound;
    std::string full = fs.Absolute(infPath);
    // The INF's own folder is the base for its source files. For an INF in a drive root this
    // leaves "C:", and Join puts the backslash back.
    InstallPlan plan(inf, full.substr(0, full.find_last_of('\\')), process64Bit);
    // Nothing may be performed until Read has accepted the whole section; that order is what keeps
    // a failed install from being half done.
    error = plan.Read(chosen);
    if (error) return error;
    plan.Perform();
    if (decorated) *decorated = chosen;
    return 0;
}

}  // namespace sim
