// SPDX-License-Identifier: GPL-2.0-or-later
// Stderr sent to /dev/null for a while: the libraries the player calls (libao's drivers, the
// decoders behind libsndfile) write lines of their own there, and the user is owed one line,
// the player's. Used only before the plug-in starts or while nothing else writes.
#ifndef VPGLS_PLAYER_QUIET_STDERR_H
#define VPGLS_PLAYER_QUIET_STDERR_H

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_;
};

#endif  // VPGLS_PLAYER_QUIET_STDERR_H
