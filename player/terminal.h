// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal: keys in raw mode, the in-place status line, and the one-line messages on stderr
// with control bytes escaped. Its settings are put back on every exit a process can see.
#ifndef VPGLS_PLAYER_TERMINAL_H
#define VPGLS_PLAYER_TERMINAL_H

#include <string>

// A name or any text from outside made safe for a terminal: control bytes, stray bytes that
// are not UTF-8 and backslashes come out as C escapes (\n, \x1b, \\).
std::string Printable(const std::string &text);
// One line on stderr (escaped), clearing the status line first when one is shown.
void Say(const std::string &line);
// The same for a fixed line, without allocating: what is said when memory has run out.
void SayFixed(const char *line) noexcept;

// Puts the terminal's settings back and ends the status line; async-signal-safe, so it serves
// the signal handlers, the signal watcher and exit() called from anywhere as well.
void RestoreTerminalNow();

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool keys() const { return keys_; }      // stdin is a terminal
    bool status() const { return status_; }  // stderr is a terminal
    // Waits until the monotonic deadline (ns), a key, a wake-up from the signal watcher or,
    // when other_fd >= 0, something to read there; deadline < 0: just looks. Returns the key,
    // or -1.
    int WaitForInput(long long deadline_ns, int other_fd = -1);
    void ShowStatus(const std::string &line);
    void Restore();

    // After the process was stopped and continued: raw mode again, if it was raw.
    static void ReenterRaw();

private:
    bool keys_ = false;
    bool status_ = false;
};

#endif  // VPGLS_PLAYER_TERMINAL_H
