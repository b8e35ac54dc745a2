// SPDX-License-Identifier: GPL-2.0-or-later
// The stderr tap: one unlinked file per tap in $TMPDIR (or /tmp).
#include "stderr_tap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Catches what the process writes to fd 2 in a temporary file. Begin keeps a duplicate of the old
// fd 2 in saved_, which End puts back; file_ outlives End, so Mark and Since work until the next
// Begin or destruction.
StderrTap::~StderrTap()
{
    End();
    if (file_ >= 0)
        close(file_);
}

bool StderrTap::Begin()
{
    End();
    if (file_ >= 0)
        close(file_);
    std::fflush(stderr);
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vpgls-stderr.XXXXXX";
    file_ = mkstemp(&name[0]);
    if (file_ < 0)
        return false;
    // The open descriptor keeps the file usable without its name, and it vanishes with the
    // process.
    unlink(name.c_str());
    saved_ = dup(2);
    dup2(file_, 2);
    return true;
}

void StderrTap::End()
{
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

long StderrTap::Mark() const
{
    struct stat st {};
    if (file_ < 0 || fstat(file_, &st) != 0)
        return 0;
    return static_cast<long>(st.st_size);
}

std::string StderrTap::Since(long mark) const
{
    std::string text;
    if (file_ < 0)
        return text;
    char buffer[4096];
    off_t offset = mark;
    ssize_t n;
    // pread leaves the file offset alone; fd 2 shares it, so moving it would misplace later
    // writes.
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}
