// The checks the setup window makes before it changes a device or the service, and the texts of
// their questions: one sequence for the window, which asks in message boxes, and for lentrixctl,
// which refuses with the question's text unless --yes answers it. Every platform call goes
// through os::.
#pragma once

#include "setup/DevInfo.h"

#include <string>

// The filter driver's service.
extern const char* const FilterService;

// How the checks put their questions and notes.
class TCheckAnswers {
public:
    virtual ~TCheckAnswers() = default;
    // The question asked; true to go on (Yes).
    virtual bool Confirm(const std::string& text, bool isWarning, bool defaultYes) = 0;
    // The test load failed: its note, if its error (the thread's last error) has one, is shown,
    // and the last error is left as it was found.
    virtual void ExplainLoadFailure() = 0;
    // Between that note and the question about the error: false ends the checks (the device went).
    virtual bool DeviceStillThere() { return true; }
};

// A device whose lower-filter list names a filter that cannot load stops working after its
// restart: before the filter goes on, each check that fails asks whether to go on, in this order
// (NT only: the service installed and enabled, its test load; then no problem, interrupt pipes, a
// known controller driver). False when a question was answered No. Raises when the controller's
// record cannot be opened.
bool PassFilterChecks(TDevice& device, TCheckAnswers& answers);

// The note for a failed test load's error code; null for a code without one.
const char* LoadFailureNote(DWORD error);
// The system's text for the thread's last error in double quotes, on a line of its own (CR LF);
// empty when the system has none.
std::string LastErrorLine();

// The overclocking question is due: NT, a low-speed device, the picked row one of the three marked
// ones and the stored row (given back in stored) outside them.
bool IsOverclockingMove(TDevice& device, DWORD picked, DWORD& stored);
extern const char* const OverclockingQuestion;

// Before the service is removed: the devices that still name the filter, at most ten by name.
std::string FilterHoldersQuestion(TDeviceList& holders);

// After a restart, for a device that did not start with the filter on it.
std::string FilterOffQuestion(const std::string& name);
