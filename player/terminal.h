// The terminal and the signals: keys in raw mode, the status line, and SIGINT / SIGTERM, which
// are only taken while the player waits in WaitForInput.
#ifndef VPGLS_PLAYER_TERMINAL_H
#define VPGLS_PLAYER_TERMINAL_H

#include <string>

// Blocks SIGINT and SIGTERM and installs their handlers; call before the plug-in starts, so
// that its threads inherit the mask and the handlers stay the player's.
void InstallSignalHandlers();
// The signal that asked the player to quit, or 0.
int QuitSignal();

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool keys() const { return keys_; }         // stdin is a terminal
    bool status() const { return status_; }     // stderr is a terminal
    // Waits until the monotonic deadline (ns), a key or a signal; deadline < 0: just looks.
    // Returns the key, or -1.
    int WaitForInput(long long deadline_ns);
    void ShowStatus(const std::string &line);
    void EndStatus();
    void Restore();

private:
    bool keys_ = false;
    bool status_ = false;
    bool shown_ = false;
    bool raw_ = false;
};

#endif  // VPGLS_PLAYER_TERMINAL_H
