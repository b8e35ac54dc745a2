// SPDX-License-Identifier: GPL-2.0-or-later
// Test harness for vpgls-play: runs the real binary with a chosen environment and captures its
// stdout, stderr and exit status; scratch directories; log and PNG readers.
#ifndef VPGLS_PLAYER_TEST_HARNESS_H
#define VPGLS_PLAYER_TEST_HARNESS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "png_io.h"

// The player the tests run: the one built here, or the one VPGLS_TEST_PLAYER names (an older
// build, to see a case fail there).
std::string PlayerUnderTest();

struct RunSpec {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // SDL_VIDEODRIVER defaults to dummy
    std::vector<std::string> unset;                        // naming SDL_VIDEODRIVER leaves it unset
    std::string program = PlayerUnderTest();
    int timeout_s = 120;
    std::string cwd;                           // empty: the test's own
    std::string stdout_path;                   // empty: a file that Collect reads
    long file_size_limit = -1;                 // RLIMIT_FSIZE in the child, bytes
    std::vector<std::pair<int, long>> limits;  // more limits in the child: resource, value
};

struct RunResult {
    int exit_code = -1;  // -1 when killed by a signal
    int term_signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The environment and argv the program gets, as strings ("NAME=value").
std::vector<std::string> ChildEnvironment(const RunSpec &spec);
std::vector<std::string> ChildArguments(const RunSpec &spec);
// In the child, after fork: limits, working directory and signal mask as from a shell, then
// exec. Never returns.
[[noreturn]] void ExecChild(const RunSpec &spec);

// Starts the program with stdout and stderr into files and stdin from /dev/null.
pid_t Spawn(const RunSpec &spec, const std::string &out_path, const std::string &err_path);
// Waits for it (killing it after timeout_s) and collects what it wrote.
RunResult Collect(pid_t pid, const std::string &out_path, const std::string &err_path,
                  int timeout_s);
RunResult RunProgram(const RunSpec &spec);

std::string ReadFile(const std::string &path);
std::vector<std::string> Lines(const std::string &text);
std::vector<std::string> FilesIn(const std::string &dir, const std::string &prefix);
bool WaitFor(const std::function<bool()> &done, int timeout_s);
std::string TestPlugin(const std::string &variant);  // path of libvpgls_test_<variant>.so
// Writes a test file with vpgls-test-audio; fails the test when it cannot.
std::string MakeAudio(const TempDir &dir, const std::string &format, int channels, int rate,
                      long frames, const std::string &name);

// A picture the player wrote, read by the player's own reader.
struct Png : RgbImage {
    bool Is(int x, int y, int r, int g, int b) const;
};
bool ReadPngFile(const std::string &path, Png *png, std::string *error);

#endif  // VPGLS_PLAYER_TEST_HARNESS_H
