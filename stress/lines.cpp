// SPDX-License-Identifier: GPL-2.0-or-later
// Quoting of stderr text.
#include "lines.h"

#include "report.h"

namespace {

constexpr size_t kQuoteMax = 300;

}  // namespace

std::string Quote(const std::string &text)
{
    if (text.empty())
        return "nothing";
    std::string out = "\"";
    for (char c : text) {
        // Without the cast a byte such as 0xc3 could be negative here and come out as \xffffffc3.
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
    // The limit counts the opening quote and the escapes, so a cut may split an escape; the result
    // is at most 304 characters.
    if (out.size() > kQuoteMax)
        out = out.substr(0, kQuoteMax) + "...";
    return out + "\"";
}
