// SPDX-License-Identifier: GPL-2.0-or-later
// vpgls-play's command line: what the user asked for, parsed and checked.
#ifndef VPGLS_PLAYER_OPTIONS_H
#define VPGLS_PLAYER_OPTIONS_H

#include <string>

#include "stream_input.h"

struct Options {
    std::string plugin_path;  // empty: the built or installed plug-in
    std::string file;         // "-": standard input; with file_given false: the demo signal
    bool file_given = false;  // an empty FILE argument is a file that does not exist
    bool no_audio = false;
    double seconds = 0;        // 0: until the file ends (the demo: until quit)
    double rate = 0;           // demo blocks per second; 0: 44100 / 512
    std::string snapshot_dir;  // empty: no pictures
    int every_ms = 500;
    bool stats = false;
    double idle_seconds = 3;  // with --stats: the idle measurement before playback
    bool verbose = false;
    RawLayout raw;               // --raw: FILE holds headerless samples
    bool monitor = false;        // --monitor: what the desktop plays
    std::string monitor_source;  // empty: the monitor of the default output
};

enum class ParseOutcome { kRun, kExitOk, kExitError };

// Fills *options from argv. On kExitOk (--help, --version) *message holds the text for stdout,
// on kExitError one line for stderr.
ParseOutcome ParseOptions(int argc, char **argv, Options *options, std::string *message);

extern const char kUsage[];

#endif  // VPGLS_PLAYER_OPTIONS_H
