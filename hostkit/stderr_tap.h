// SPDX-License-Identifier: GPL-2.0-or-later
// Standard error of the host process redirected into an unlinked temporary file, read back by
// offset: what the plug-in writes, byte for byte, with the places of its disable requests.
#ifndef VPGLS_HOSTKIT_STDERR_TAP_H
#define VPGLS_HOSTKIT_STDERR_TAP_H

#include <string>

class StderrTap {
public:
    StderrTap() = default;
    ~StderrTap();
    StderrTap(const StderrTap &) = delete;
    StderrTap &operator=(const StderrTap &) = delete;

    // Redirects fd 2; false when no file could be made (fd 2 is left alone then).
    bool Begin();
    // Gives fd 2 back; what was written stays readable until the tap is destroyed.
    void End();
    bool active() const { return saved_ >= 0; }
    // Bytes written so far.
    long Mark() const;
    std::string Since(long mark) const;

private:
    int saved_ = -1;
    int file_ = -1;
};

#endif  // VPGLS_HOSTKIT_STDERR_TAP_H
