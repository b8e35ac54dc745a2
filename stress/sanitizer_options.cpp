// SPDX-License-Identifier: GPL-2.0-or-later
// The sanitizers leave crash signals alone: the run's own handler records where the plug-in
// crashed and the supervisor names the signal. Memory and race reports are unchanged.
extern "C" {

__attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

// No second's sleep at exit either: the supervisor would count it as part of the call that
// ended the process.
__attribute__((used, visibility("default"))) const char *__tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
           "atexit_sleep_ms=0";
}

}  // extern "C"
