// Raw keys through termios, the in-place status line, and signals delivered only in ppoll.
#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "stats.h"

namespace {

volatile std::sig_atomic_t g_quit_signal = 0;
sigset_t g_open_mask;  // the mask during ppoll: SIGINT and SIGTERM let through
termios g_saved_termios;

extern "C" void OnQuitSignal(int signo)
{
    g_quit_signal = signo;
}

}  // namespace

void InstallSignalHandlers()
{
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &g_open_mask);
    sigdelset(&g_open_mask, SIGINT);
    sigdelset(&g_open_mask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int QuitSignal()
{
    return g_quit_signal;
}

Terminal::Terminal()
{
    keys_ = isatty(STDIN_FILENO) == 1;
    status_ = isatty(STDERR_FILENO) == 1;
    if (keys_ && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
        termios raw = g_saved_termios;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
}

Terminal::~Terminal()
{
    Restore();
}

void Terminal::Restore()
{
    EndStatus();
    if (raw_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        raw_ = false;
    }
}

int Terminal::WaitForInput(long long deadline_ns)
{
    for (;;) {
        if (g_quit_signal != 0)
            return -1;
        long long left = deadline_ns < 0 ? 0 : deadline_ns - MonotonicNs();
        if (left < 0)
            left = 0;
        timespec timeout {};
        timeout.tv_sec = static_cast<time_t>(left / 1000000000LL);
        timeout.tv_nsec = static_cast<long>(left % 1000000000LL);
        pollfd fd {};
        fd.fd = keys_ ? STDIN_FILENO : -1;
        fd.events = POLLIN;
        const int ready = ppoll(&fd, 1, &timeout, &g_open_mask);
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            unsigned char c = 0;
            if (read(STDIN_FILENO, &c, 1) == 1)
                return c;
            keys_ = false;  // end of input: no more keys
        } else if (ready > 0) {
            keys_ = false;
        }
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready == 0 && left == 0)
            return -1;
        if (deadline_ns < 0 && ready <= 0)
            return -1;
    }
}

void Terminal::ShowStatus(const std::string &line)
{
    if (!status_)
        return;
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Terminal::EndStatus()
{
    if (shown_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}
