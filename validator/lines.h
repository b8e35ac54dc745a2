// The plug-in's error lines as the validator expects them: the start-up faults with their
// messages, the worker's entry message, and quoting of what the plug-in really wrote.
#ifndef VPGLS_VALIDATE_LINES_H
#define VPGLS_VALIDATE_LINES_H

#include <string>

#include "interpose.h"

struct StartupFault {
    Fault fault;
    const char *name;
    const char *message;
    bool logo_shown;  // the step comes after the logo is on the screen
};

constexpr int kStartupFaultCount = 8;
extern const StartupFault kStartupFaults[kStartupFaultCount];
extern const char kEntryMessage[];

const StartupFault &FaultInfo(Fault fault);
// The whole line the plug-in writes for a message.
std::string Line(const char *message);
// Text on one printable line, in double quotes ("nothing" when empty), cut at 300 characters.
std::string Quote(const std::string &text);

#endif  // VPGLS_VALIDATE_LINES_H
