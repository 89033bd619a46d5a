// What the commands of the front end share: the ways a command ends, one run's context, the
// devices named on the command line, and the answers the checks get from --yes.
#pragma once

#include "cli/Ctl.h"
#include "setup/Checks.h"
#include "setup/DevInfo.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ctl {

// A failure the user can mend: one line, exit code 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A command line that makes no sense: exit code 2, the usage follows.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Questions of the checks that no --yes answered: nothing was changed, exit code 3.
struct Refusal {
    std::vector<std::string> questions;  // "<instance ID>: <text>"
    std::string answer = "--yes";        // the option that answers them Yes
};
// A change asked for without administrator rights: exit code 5.
struct NotAdministrator {
    std::string command;
};

// One run of a command.
struct Context {
    const Program& program;
    std::ostream& out;
    std::ostream& err;
    Result& result;
    bool yes = false;  // --yes: every question is answered Yes

    // A message on err: the program's name, then the text, its CR LF line ends made plain.
    void Say(const std::string& text) const;
    // The reading of a file a command names, through the program's reader.
    std::string ReadFile(const std::string& path) const;
};

// Changes need administrator rights: raises NotAdministrator without them, before anything is done.
void RequireAdministrator(const std::string& command);

// The device of that instance ID in the list: the exact ID first, then without regard to case.
TDevice& FindDevice(const Context& context, TDeviceList& list, const std::string& id);
// The devices of the IDs, each once, in the order named.
std::vector<TDevice*> FindDevices(const Context& context, TDeviceList& list, const std::vector<std::string>& ids);

// The rate-table row that the text names for the device: a row number 0 to 6, or a label as its
// rate box shows it for its speed ("1000", "8000", "Default"), without the rate box's marks.
bool RateRow(TDevice& device, const std::string& text, DWORD& row);
// Only the label.
bool RateLabelRow(TDevice& device, const std::string& label, DWORD& row);
// The same, raising a Failure that lists the device's rates.
DWORD RateRowOrFail(TDevice& device, const std::string& text);

// The answers of the checks on the command line: --yes answers each question Yes (and says so on
// err); without it each question is kept for the refusal and ends the device's checks.
class CommandLineAnswers : public TCheckAnswers {
public:
    CommandLineAnswers(const Context& context, TDevice& device, std::vector<std::string>& refused)
        : context_(context), device_(device), refused_(refused)
    {
    }
    bool Confirm(const std::string& text, bool isWarning, bool defaultYes) override;
    void ExplainLoadFailure() override;

private:
    const Context& context_;
    TDevice& device_;
    std::vector<std::string>& refused_;
};

// VID and PID of a USB instance ID ("046D:C077"), and its interface number ("01", empty for a
// whole device); false for an ID without them.
struct TVidPid {
    std::string vidPid;
    std::string interfaceNumber;
};
bool ParseVidPid(const std::string& instanceId, TVidPid& result);

// ANSI text of the platform as UTF-8, for JSON.
std::string Utf8(const std::string& ansi);

// export and import.
void ExportSettings(Context& context, const std::string& file);
void ImportSettings(Context& context, const std::string& file, bool byVidPid);

}  // namespace ctl
