// SPDX-License-Identifier: GPL-2.0-or-later
// QuietStderr: stderr's descriptor kept aside and /dev/null put in its place, then back.
#include "quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

QuietStderr::QuietStderr()
{
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0)
        dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0)
        close(null_fd);
}

QuietStderr::~QuietStderr()
{
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}
