// SPDX-License-Identifier: GPL-2.0-or-later
// Picks the video driver before the plug-in starts, and checks that DISPLAY's X server takes
// connections (SDL falls back to its terminal drivers when it does not).
#include "display.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace {

// The check's own failure: no socket could be made here (too many open files, no memory),
// which says nothing about the X server.
int g_socket_failure = 0;

constexpr int kX11TcpPortBase = 6000;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kBusyRetries = 20;  // a busy server refuses with EAGAIN now and then
constexpr long kBusyRetryPauseNs = 25000000L;

// What works wherever the player is, installed or in a checkout.
constexpr char kHeadless[] = "or run without a screen with SDL_VIDEODRIVER=dummy and --snapshot "
                             "DIR, or on a virtual display with xvfb-run -a (package xvfb)";

// Connects within the timeout; 0 or the errno of the failure.
int ConnectWithin(int fd, const sockaddr *address, socklen_t length)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    if (connect(fd, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kConnectTimeoutMs) <= 0)
        return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

int ConnectLocal(const std::string &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        g_socket_failure = errno;
        return errno;
    }
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const int error = ConnectWithin(fd, reinterpret_cast<sockaddr *>(&address), length);
    close(fd);
    return error;
}

int ConnectTcp(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return EHOSTUNREACH;
    int error = ECONNREFUSED;
    for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            g_socket_failure = errno;
            continue;
        }
        error = ConnectWithin(fd, a->ai_addr, a->ai_addrlen);
        close(fd);
        if (error == 0)
            break;
    }
    freeaddrinfo(list);
    return error;
}

// 0 when DISPLAY's server takes a connection (or DISPLAY has a form not checked here), else
// the errno; *form_ok false when DISPLAY is not of the form [host]:number[.screen].
int TryDisplay(const std::string &display, bool *form_ok)
{
    const size_t colon = display.rfind(':');
    *form_ok = colon != std::string::npos && colon + 1 < display.size() &&
               std::strchr("0123456789", display[colon + 1]) != nullptr;
    if (!*form_ok)
        return EINVAL;
    const std::string host = display.substr(0, colon);
    const int number = std::atoi(display.c_str() + colon + 1);
    if (!host.empty() && host[0] == '/')
        return 0;  // a launcher's socket path: left to the X library
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        const int abstract = ConnectLocal(path, true);
        return abstract == 0 ? 0 : ConnectLocal(path, false);
    }
    return ConnectTcp(host, kX11TcpPortBase + number);
}

}  // namespace

bool ChooseVideoDriver(std::string *error)
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0' && std::strcmp(driver, "x11") != 0)
        return true;  // the user's choice
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        *error = std::string("vpgls-play: no display: DISPLAY is not set; set it to a running X "
                             "server, ") +
                 kHeadless;
        return false;
    }
    bool form_ok = true;
    int failure = 0;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        g_socket_failure = 0;
        failure = TryDisplay(display, &form_ok);
        if (failure != EAGAIN)
            break;
        const timespec pause = {0, kBusyRetryPauseNs};
        nanosleep(&pause, nullptr);
    }
    if (!form_ok) {
        *error = std::string("vpgls-play: DISPLAY=") + display +
                 " is not an X display name ([host]:number[.screen]); set DISPLAY to a running "
                 "X server, " +
                 kHeadless;
        return false;
    }
    if (failure != 0 && g_socket_failure != 0) {
        *error = std::string("vpgls-play: cannot look for the X display ") + display +
                 ": no socket can be made here (" + std::strerror(g_socket_failure) + ")";
        return false;
    }
    if (failure != 0) {
        *error = std::string("vpgls-play: the X display ") + display + " does not answer (" +
                 std::strerror(failure) + "); set DISPLAY to a running X server, " + kHeadless;
        return false;
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}
