// The expected error lines and the quoting of stderr text.
#include "lines.h"

#include "report.h"

namespace {

// Supplies the text for judging stderr: a table that ties each injected start-up fault to its
// message, a builder that puts the common prefix before a message, and a quoter that makes
// captured text fit a one-line verdict. The messages carry their own newline, so Line() adds none.
constexpr char kLinePrefix[] = "Vendrake Pairglass - vpgls 0.01: ";
constexpr size_t kQuoteMax = 300;

}  // namespace

// Rows are found by fault value, so their order matters only for the first one, which FaultInfo()
// falls back on. Both logo faults share one message, so the text alone cannot tell them apart.
const StartupFault kStartupFaults[kStartupFaultCount] = {
    {Fault::kSdlInit, "sdl-init", "Unable to initialize SDL.\n", false},
    {Fault::kVideoInfo, "video-info", "Unable to read your video settings.\n", false},
    {Fault::kWindow, "window", "Failed to open plugin window.\n", false},
    {Fault::kLogoDecode, "logo-decode", "Couldn't load logo picture.\n", false},
    {Fault::kLogoConvert, "logo-convert", "Couldn't load logo picture.\n", false},
    {Fault::kAlloc, "history", "Out of memory. Disabling Vendrake Pairglass.\n", true},
    {Fault::kMutex, "mutex", "Unable to create mutex.\n", true},
    {Fault::kThread, "thread", "Unable to create worker thread.\n", true},
};

const char kEntryMessage[] = "Trouble with allocating memory for linked list entry.\n";

const StartupFault &FaultInfo(Fault fault)
{
    for (const StartupFault &f : kStartupFaults)
        if (f.fault == fault)
            return f;
    return kStartupFaults[0];
}

std::string Line(const char *message)
{
    return std::string(kLinePrefix) + message;
}

std::string Quote(const std::string &text)
{
    if (text.empty())
        return "nothing";
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, byte 0xfe would otherwise be negative and print as \xfffffffe.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (u < 0x20 || u >= 0x7f)
            out += Fmt("\\x%02x", u);  // the verdict stays one printable line
        else
            out += c;
    }
    // The limit counts the opening quote and the escapes: 400 plain letters keep 299, and the
    // result is 304 characters long.
    if (out.size() > kQuoteMax)
        out = out.substr(0, kQuoteMax) + "...";
    return out + "\"";
}
