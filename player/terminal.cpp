// SPDX-License-Identifier: GPL-2.0-or-later
// Raw keys through termios, the in-place status line, escaped messages, and the restore that
// every way out of the process runs.
#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "signals.h"
#include "stats.h"

namespace {

termios g_saved_termios;
std::atomic<bool> g_raw{false};      // our settings are on the terminal now
std::atomic<bool> g_was_raw{false};  // they were, before a stop
std::atomic<bool> g_status_shown{false};

void WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool MakeRaw()
{
    termios raw = g_saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

// Escapes one byte of text, or returns the length of a valid UTF-8 sequence to keep.
size_t Utf8Length(const std::string &s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (c >= 0xf5 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    // C1 controls (U+0080..U+009F) act on some terminals: escaped as well.
    if (n == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0)
        return 0;
    return n;
}

}  // namespace

std::string Printable(const std::string &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t n = Utf8Length(text, i);
            if (n > 0) {
                out.append(text, i, n);
                i += n;
                continue;
            }
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            break;
        }
        ++i;
    }
    return out;
}

void Say(const std::string &line)
{
    // One write: lines from the snapshot writer and the signal watcher do not interleave.
    std::string text = g_status_shown.exchange(false) ? "\r\033[K" : "";
    text += Printable(line) + "\n";
    WriteAll(STDERR_FILENO, text);
}

void SayFixed(const char *line) noexcept
{
    if (g_status_shown.exchange(false))
        (void)!write(STDERR_FILENO, "\r\033[K", 4);
    size_t length = 0;
    while (line[length] != '\0')
        ++length;
    // The line and its end in one write, so that it does not interleave with another.
    char text[512];
    length = length < sizeof text - 1 ? length : sizeof text - 1;
    for (size_t i = 0; i < length; ++i)
        text[i] = line[i];
    text[length] = '\n';
    (void)!write(STDERR_FILENO, text, length + 1);
}

void RestoreTerminalNow()
{
    if (g_raw.exchange(false))
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    if (g_status_shown.exchange(false)) {
        const char newline = '\n';
        (void)!write(STDERR_FILENO, &newline, 1);
    }
}

void Terminal::ReenterRaw()
{
    if (g_was_raw.load() && !g_raw.load() && MakeRaw())
        g_raw.store(true);
}

Terminal::Terminal()
{
    // Keys only in the foreground: a background job that changed the settings would be
    // stopped by SIGTTOU.
    keys_ = isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp();
    status_ = isatty(STDERR_FILENO) == 1;
    if (keys_ && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
        // Whatever ends the process from here on puts the settings back first.
        static const bool registered = std::atexit(RestoreTerminalNow) == 0;
        (void)registered;
        if (MakeRaw()) {
            g_raw.store(true);
            g_was_raw.store(true);
        }
    }
}

Terminal::~Terminal()
{
    Restore();
}

void Terminal::Restore()
{
    g_was_raw.store(false);
    RestoreTerminalNow();
}

int Terminal::WaitForInput(long long deadline_ns, int other_fd)
{
    for (;;) {
        if (QuitSignal() != 0)
            return -1;
        long long left = deadline_ns < 0 ? 0 : deadline_ns - MonotonicNs();
        if (left < 0)
            left = 0;
        pollfd fds[3]{};
        fds[0].fd = keys_ ? STDIN_FILENO : -1;
        fds[0].events = POLLIN;
        fds[1].fd = SignalWakeFd();
        fds[1].events = POLLIN;
        fds[2].fd = other_fd;
        fds[2].events = POLLIN;
        // Rounded up: a wait that ends just short of the deadline would spin.
        const int ready = poll(fds, 3, static_cast<int>((left + 999999) / 1000000));
        if (ready > 0 && fds[2].revents != 0)
            return -1;  // the caller reads it
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            DrainSignalWake();
            return -1;  // the caller looks at the quit signal and the resume count
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            unsigned char c = 0;
            if (read(STDIN_FILENO, &c, 1) == 1)
                return c;
            keys_ = false;  // end of input: no more keys
        } else if (ready > 0 && fds[0].revents != 0) {
            keys_ = false;
        }
        if (deadline_ns < 0 || MonotonicNs() >= deadline_ns)
            return -1;
    }
}

void Terminal::ShowStatus(const std::string &line)
{
    if (!status_)
        return;
    WriteAll(STDERR_FILENO, "\r" + line + "\033[K");
    g_status_shown.store(true);
}
