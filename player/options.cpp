// SPDX-License-Identifier: GPL-2.0-or-later
// Parsing of vpgls-play's options; every mistake gets one line naming the option.
#include "options.h"

#include <cmath>
#include <cstdlib>

// Turns the command line into an Options struct in one pass from left to right, then checks the
// combinations that can only be judged once all arguments have been seen. The first mistake ends
// the parse: a small helper fills the message and returns the error outcome, and fields stored
// before it keep their new values. Numbers pass a check of their characters before conversion and
// a check of their range after it. Help and version text is handed back through the same message,
// and nothing is printed here. The usage text repeats the limits and defaults used in the code, so
// a change to one needs the other.
const char kUsage[] =
    "usage: vpgls-play [OPTION...] [FILE]\n"
    "Runs the Vendrake Pairglass plug-in the way XMMS does, on FILE (WAV, FLAC, Ogg/Vorbis, ...;\n"
    "- for standard input) or, without FILE, on a built-in stereo demo signal that loops until\n"
    "you quit. A FIFO, a pipe or - in WAV, AU, AIFF or raw samples plays as it arrives\n"
    "(arecord -f cd -t wav - | vpgls-play -). vpgls-play --monitor shows the desktop's sound.\n"
    "\n"
    "  --plugin PATH      the plug-in file to run (a name without a slash is one in the current\n"
    "                     directory; default: the one of the build tree, or the installed\n"
    "                     <prefix>/lib/xmms/Visualization/libvpgls.so, then the one in\n"
    "                     ~/.xmms/Plugins/Visualization)\n"
    "  --no-audio         do not play the sound; blocks are paced by the clock\n"
    "  --seconds N        end after N seconds of playback (0.001 to 10000000)\n"
    "  --monitor [SOURCE] show what the desktop plays: the sound server's monitor of the\n"
    "                     default output, or SOURCE (pactl list short sources); runs silent\n"
    "  --rate N           demo only: hand over N blocks per second, 0.1 to 100000 (runs silent)\n"
    "  --raw LAYOUT       FILE holds samples without a header, LAYOUT RATE:CHANNELS:FORMAT\n"
    "                     (44100:2:s16); FORMAT one of s8 u8 s16 s16be s24 s24be s32 s32be\n"
    "                     f32 f32be f64 ulaw alaw (be: big-endian; others little-endian)\n"
    "  --snapshot DIR     write the window's pictures into DIR as PNG files, and a contact sheet\n"
    "  --every MS         with --snapshot: at most one picture every MS milliseconds\n"
    "                     (a whole number, 1 to 3600000; default 500); refused without it\n"
    "  --stats            report hand-off and present rates, latency and the worker's CPU time\n"
    "  --idle-seconds N   with --stats: measure the idle worker for N seconds first\n"
    "                     (0 to 3600; default 3)\n"
    "  --verbose          say which plug-in and source are used (-v for short)\n"
    "  --help             this text (-h for short)\n"
    "  --version          the version\n"
    "A value follows its option as the next argument or after \"=\" (--seconds=2).\n"
    "Numbers are plain decimals (2, 0.5; no signs, exponents or hex).\n"
    "\n"
    "The window opens on the X display in DISPLAY; SDL_VIDEODRIVER picks another SDL driver\n"
    "(SDL_VIDEODRIVER=dummy: no window, pictures with --snapshot). Without either the player\n"
    "stops and says so.\n"
    "Keys in a terminal: space pauses and resumes, s stops and starts playback, q quits.\n"
    "Ctrl-C or SIGTERM: playback stop and shut-down, then the exit; a second Ctrl-C ends at once.\n"
    "\n"
    "Exit status: 0 done; 1 bad command line, file, plug-in or display, or output that cannot\n"
    "be written; 3 the plug-in failed to start; 130 / 143 ended by SIGINT / SIGTERM.\n";

namespace {

// A plain decimal: digits with an optional fraction; no sign, exponent, hex or spaces.
bool IsPlainDecimal(const std::string &text, bool whole)
{
    // "12", "0.5", ".5" and "5." pass. "1.2.3" fails for its second point, and "." and the empty
    // text fail for want of a digit. With `whole` a single point already fails.
    size_t digits = 0;
    size_t points = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !whole)
            ++points;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

// Both limits are inclusive, and *out is written only on success, so a refused value leaves the
// default in place.
bool ParseNumber(const std::string &text, double min, double max, bool whole, double *out)
{
    // strtod alone would accept "inf", "0x10", "1e3", "-1" and leading spaces, and would stop
    // without complaint at the s of "5s".
    if (!IsPlainDecimal(text, whole))
        return false;
    const double value = std::strtod(text.c_str(), nullptr);
    // A run of several hundred digits passes the character check but overflows to infinity, which
    // is refused here.
    if (!std::isfinite(value) || value < min || value > max)
        return false;
    *out = value;
    return true;
}

// Tells an empty value from a missing one: "--seconds=" ends in (got ""), while --seconds as the
// last argument ends in (got nothing).
std::string Got(bool present, const std::string &text)
{
    return present ? " (got \"" + text + "\")" : " (got nothing)";
}

}  // namespace

ParseOutcome ParseOptions(int argc, char **argv, Options *options, std::string *message)
{
    // Returns the outcome as well as setting the message, so that each check can be written as
    // `return fail(...)`.
    auto fail = [message](const std::string &line) {
        *message = "vpgls-play: " + line + " (try --help)";
        return ParseOutcome::kExitError;
    };
    // The defaults in Options (500 ms, 3 s) are also values a user may type, so these flags record
    // that the option was given. --every 500 without --snapshot is still refused.
    bool every_given = false;
    bool idle_given = false;
    // The index also moves forward inside the body, whenever an option takes the next argument as
    // its value.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --name=value is --name value.
        std::string inline_value;
        // Kept apart from the text, since "--plugin=" has an inline value that happens to be
        // empty.
        bool has_inline = false;
        const size_t equals = arg.find('=');
        // Only arguments that begin with two dashes are split, and at the first equals sign:
        // "--plugin=a=b" becomes --plugin with the value "a=b", while a file called "a=b.wav"
        // stays whole.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            inline_value = arg.substr(equals + 1);
            arg.resize(equals);
            has_inline = true;
        }
        // Set when an option asks for its value; the check at the end of the loop body uses it to
        // refuse an inline value that nobody asked for.
        bool value_taken = false;
        auto value = [&](std::string *out) {
            value_taken = true;
            if (has_inline) {
                *out = inline_value;
                return true;
            }
            // False only when the arguments have run out. The next argument is taken even if it
            // begins with a dash, so "--seconds -1" is reported with the "-1" it got.
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            *message = kUsage;
            // Arguments after --help are not looked at, but a mistake before it has already ended
            // the parse.
            return ParseOutcome::kExitOk;
        } else if (arg == "--version") {
            *message = std::string("vpgls-play ") + VPGLS_VERSION + "\n";
            return ParseOutcome::kExitOk;
        } else if (arg == "--no-audio") {
            options->no_audio = true;
        } else if (arg == "--stats") {
            options->stats = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options->verbose = true;
        } else if (arg == "--plugin") {
            // An empty path is refused because an empty plugin_path means the built or installed
            // plug-in.
            if (!value(&options->plugin_path) || options->plugin_path.empty())
                return fail("--plugin needs a path");
        } else if (arg == "--snapshot") {
            if (!value(&options->snapshot_dir) || options->snapshot_dir.empty())
                return fail("--snapshot needs a directory");
        } else if (arg == "--seconds") {
            const bool got = value(&v);
            // The lower limit keeps 0 out of reach, since 0 in this field means no time limit.
            if (!got || !ParseNumber(v, 0.001, 1e7, false, &options->seconds))
                return fail("--seconds needs a decimal number of seconds from 0.001 to 10000000" +
                            Got(got, v));
        } else if (arg == "--rate") {
            const bool got = value(&v);
            // Here too 0 is reserved: it stands for the demo's normal pace of 44100 / 512, about
            // 86 blocks per second.
            if (!got || !ParseNumber(v, 0.1, 100000, false, &options->rate))
                return fail("--rate needs a decimal number of blocks per second from 0.1 to "
                            "100000" +
                            Got(got, v));
        } else if (arg == "--monitor") {
            options->monitor = true;
            // SOURCE is optional: the next argument, unless it is an option.
            if (has_inline) {
                // The result needs no check, as an inline value is at hand. Going through the
                // helper still matters: it marks the value as taken, or the check below would
                // refuse it.
                value(&options->monitor_source);
                if (options->monitor_source.empty())
                    return fail("--monitor= needs a SOURCE name");
            } else if (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
                // In "--monitor song.wav" the second word is therefore a SOURCE, not a FILE. An
                // empty argument is left for the next round, becomes an empty FILE and is refused
                // after the loop.
                options->monitor_source = argv[++i];
            }
        } else if (arg == "--raw") {
            const bool got = value(&v);
            std::string why;
            if (!got || !ParseRawLayout(v, &options->raw, &why))
                return fail("--raw needs " + why + Got(got, v));
        } else if (arg == "--every") {
            const bool got = value(&v);
            double ms = 0;
            if (!got || !ParseNumber(v, 1, 3.6e6, true, &ms))
                return fail("--every needs a whole number of milliseconds from 1 to 3600000" +
                            Got(got, v));
            // The cast loses nothing: the value is whole and at most 3600000, which fits an int.
            options->every_ms = static_cast<int>(ms);
            every_given = true;
        } else if (arg == "--idle-seconds") {
            idle_given = true;
            const bool got = value(&v);
            // Unlike --seconds, 0 is accepted here as a real value.
            if (!got || !ParseNumber(v, 0, 3600, false, &options->idle_seconds))
                return fail("--idle-seconds needs a decimal number of seconds from 0 to 3600" +
                            Got(got, v));
        } else if (arg == "--" && !has_inline) {
            // After a bare -- the next argument is FILE even if it begins with a dash, and a
            // further one is an error. "--=x" does not count as a bare -- and ends as an unknown
            // option.
            if (i + 1 < argc) {
                options->file = argv[++i];
                options->file_given = true;
            }
            if (i + 1 < argc)
                return fail("only one FILE can be played");
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" does not come here; it goes on as the FILE that means standard input.
            return fail("unknown option " + arg);
        } else if (options->file_given) {
            return fail("only one FILE can be played");
        } else {
            // An empty argument lands here as well. file_given then keeps it from being mistaken
            // for no FILE, which would start the demo.
            options->file = arg;
            options->file_given = true;
        }
        // Catches cases such as "--stats=1". By now `arg` holds only the name, so the value is
        // added to the message separately.
        if (has_inline && !value_taken)
            return fail(arg + " takes no value" + Got(true, inline_value));
    }
    // These checks wait until the loop is over because options and FILE may come in any order.
    if (options->monitor && options->file_given)
        return fail("--monitor shows what the desktop plays; it takes no FILE (a SOURCE "
                    "name follows --monitor itself)");
    // A rate of 0 and an sf_format of 0 mean that the option was not given. If both were given,
    // the message names --rate.
    if (options->monitor && (options->rate > 0 || options->raw.sf_format != 0))
        return fail(std::string(options->rate > 0 ? "--rate" : "--raw") +
                    " is not for --monitor, which takes the source's own rate and samples");
    if (options->raw.sf_format != 0 && !options->file_given)
        return fail("--raw tells how FILE's samples are laid out; give FILE (- for standard "
                    "input)");
    if (options->rate > 0 && options->file_given)
        return fail("--rate is for the demo only; a file is paced by its own sample rate");
    // Without pictures to space out, --every would be ignored in silence.
    if (every_given && options->snapshot_dir.empty())
        return fail("--every spaces the pictures of --snapshot DIR; give --snapshot too");
    // The idle stretch is measured only for the --stats report.
    if (idle_given && !options->stats)
        return fail("--idle-seconds is the idle stretch of --stats; give --stats too");
    return ParseOutcome::kRun;
}
