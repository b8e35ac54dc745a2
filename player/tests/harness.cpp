// SPDX-License-Identifier: GPL-2.0-or-later
// Process spawning, scratch directories and file readers for the player's tests.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Runs programs as child processes and hands back how they ended and what they printed. RunProgram
// does it in one call: Spawn forks with the output sent to files, ExecChild prepares the child and
// replaces it with the program, and Collect waits, kills on timeout and reads the files back. A
// test that must act on a running child can call Spawn and Collect itself. MakeAudio goes through
// the same path to run the audio generator, and the remaining helpers read files and directories
// or wait for a condition.
extern char **environ;

std::string PlayerUnderTest()
{
    const char *other = std::getenv("VPGLS_TEST_PLAYER");
    // A variable that is set but empty counts as not set.
    return other != nullptr && *other != '\0' ? other : VPGLS_PLAY;
}

TempDir::TempDir()
{
    std::string pattern = "/tmp/vpgls-play-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (mkdtemp(&pattern[0]) == nullptr)
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits the contents before their directory, which remove can delete only when
    // empty. FTW_PHYS removes symbolic links themselves and does not follow them.
    nftw(
        path_.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Builds the child's environment: what is inherited, less the names in spec.env and spec.unset,
// then the entries of spec.env. A name in both lists ends up set.
std::vector<std::string> ChildEnvironment(const RunSpec &spec)
{
    std::vector<std::string> env_strings;
    // True when the spec mentions SDL_VIDEODRIVER at all. Listing it in unset therefore leaves the
    // child without it, and the dummy default is not added.
    bool driver_set = false;
    for (const auto &kv : spec.env)
        driver_set = driver_set || kv.first == "SDL_VIDEODRIVER";
    for (const auto &u : spec.unset)
        driver_set = driver_set || u == "SDL_VIDEODRIVER";
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // The inherited value is dropped in every case, so the desktop session running the tests
        // does not decide which video driver is used.
        bool drop = name == "SDL_VIDEODRIVER";
        for (const auto &kv : spec.env)
            drop = drop || kv.first == name;
        for (const auto &u : spec.unset)
            drop = drop || u == name;
        if (!drop)
            env_strings.push_back(entry);
    }
    for (const auto &kv : spec.env)
        env_strings.push_back(kv.first + "=" + kv.second);
    if (!driver_set)
        env_strings.push_back("SDL_VIDEODRIVER=dummy");
    return env_strings;
}

std::vector<std::string> ChildArguments(const RunSpec &spec)
{
    std::vector<std::string> argv_strings = {spec.program};
    argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
    return argv_strings;
}

// Runs in the forked child and does not return: it ends in execve or _exit.
void ExecChild(const RunSpec &spec)
{
    std::vector<std::string> env_strings = ChildEnvironment(spec);
    std::vector<std::string> argv_strings = ChildArguments(spec);
    // These arrays point into the strings above, which must stay unchanged until execve.
    std::vector<char *> envp;
    for (auto &s : env_strings)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<char *> argv;
    for (auto &s : argv_strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // Negative means no limit; 0 is a real one. It also covers the files that receive stdout and
    // stderr.
    if (spec.file_size_limit >= 0) {
        const rlimit limit = {static_cast<rlim_t>(spec.file_size_limit),
                              static_cast<rlim_t>(spec.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto &[resource, value] : spec.limits) {
        const rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(static_cast<__rlimit_resource>(resource), &limit);
    }
    // Set after spec.limits, so it has the last word on core files.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT and crash cases leave no core files
    // A relative program path is resolved from the new directory. Exit code 125 marks a failure
    // here, 126 a failed execve.
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0)
        _exit(125);
    // As from a shell: no descriptor but the three standard ones (the limits count them).
    close_range(3, ~0U, 0);
    // The test runner may have blocked signals; the player must start as from a shell.
    sigset_t none;
    // A blocked signal stays blocked across execve, so the mask has to be emptied beforehand.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. The text goes to the child's stderr and so shows up in
    // RunResult::err.
    const std::string why = std::string("exec ") + argv[0] + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, why.data(), why.size());
    // Not exit, which would run the test runner's exit handlers and flush its copied buffers a
    // second time.
    _exit(126);
}

// Returns at once with the child's pid; the caller must reap it, normally through Collect.
pid_t Spawn(const RunSpec &spec, const std::string &out_path, const std::string &err_path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        // With spec.stdout_path set, nothing is written to out_path, and RunProgram returns an
        // empty out.
        const std::string stdout_path = spec.stdout_path.empty() ? out_path : spec.stdout_path;
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        ExecChild(spec);
    }
    return pid;
}

RunResult Collect(pid_t pid, const std::string &out_path, const std::string &err_path,
                  int timeout_s)
{
    RunResult result;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > end) {
            result.timed_out = true;
            // The blocking waitpid that follows reaps the killed child, so no zombie is left; its
            // status then normally reports SIGKILL along with timed_out.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);
    // Read only after the child has ended, when its output is complete.
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

RunResult RunProgram(const RunSpec &spec)
{
    TempDir dir;
    const pid_t pid = Spawn(spec, dir / "out", dir / "err");
    return Collect(pid, dir / "out", dir / "err", spec.timeout_s);
}

// A file that is missing and one that is empty both give an empty string.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FilesIn(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir returns names in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

// The condition is tested before the clock, so it is tried at least once, and once more after the
// last sleep.
bool WaitFor(const std::function<bool()> &done, int timeout_s)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string TestPlugin(const std::string &variant)
{
    return std::string(VPGLS_TEST_PLUGIN_DIR) + "/libvpgls_test_" + variant + ".so";
}

std::string MakeAudio(const TempDir &dir, const std::string &format, int channels, int rate,
                      long frames, const std::string &name)
{
    const std::string path = dir / name;
    RunSpec spec;
    spec.program = VPGLS_TEST_AUDIO;
    spec.args = {format, std::to_string(channels), std::to_string(rate), std::to_string(frames),
                 path};
    const RunResult r = RunProgram(spec);
    // Records a failure but does not stop the test; the path is returned either way.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
}

bool Png::Is(int x, int y, int r, int g, int b) const
{
    // Rows from the top of the buffer, three bytes a pixel: with w = 10, pixel (2, 1) starts at
    // (10 + 2) * 3 = 36. The pixel must lie inside the image.
    const size_t i = static_cast<size_t>((y * w + x) * 3);
    return rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
}

bool ReadPngFile(const std::string &path, Png *out, std::string *error)
{
    return ReadPng(path, out, error);
}
