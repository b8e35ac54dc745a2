// SPDX-License-Identifier: GPL-2.0-or-later
// File decoding, seen from the plug-in's side: generated files of each format reach the
// recorder plug-in as 512-frame stereo blocks; bad files are refused before anything runs.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <array>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "test_signal.h"
#include "vis_plugin.h"

namespace {

// Each test makes its input in a scratch directory, runs a program on it as a child process
// through RunProgram, and then judges the exit code and stderr. For the PCM comparison the
// recorder plug-in is told through an environment variable where to leave its samples; ReadBlocks
// loads that dump and Expected recomputes what each sample should be from the generator's own
// formula. The refusal cases build broken files instead and look at the one message and at the
// plug-in's log. Every case has its own TempDir except in the generator test, where all files
// share one.
enum class Expect { kExact, kWithin1, kTop8Bits, kTone };

struct FileCase {
    const char *format;
    int channels;
    int rate;
    long frames;
    // Picks the comparison: kExact allows no difference, kWithin1 a difference of one step,
    // kTop8Bits compares with the low byte cleared, and kTone looks only at the energy of each
    // channel, because Vorbis is lossy and does not give the samples back.
    Expect expect;
};

// A block is planar: kPcmSamples left samples, then as many right ones. A missing or empty dump
// gives no blocks.
std::vector<std::array<short, 2 * kPcmSamples>> ReadBlocks(const std::string &path)
{
    const std::string data = ReadFile(path);
    // Two channels of two bytes make 4 * kPcmSamples bytes a block, 2048 for 512 frames. The
    // division drops an incomplete block at the end, so the memcpy below stays inside data.
    std::vector<std::array<short, 2 * kPcmSamples>> blocks(data.size() / (4 * kPcmSamples));
    for (size_t i = 0; i < blocks.size(); ++i)
        std::memcpy(blocks[i].data(), data.data() + i * 4 * kPcmSamples, 4 * kPcmSamples);
    return blocks;
}

// The sample the plug-in should get for a frame; channel is 0 for left and 1 for right. With more
// than two channels in the file, the first two are the ones expected.
int Expected(const FileCase &c, long frame, int channel)
{
    const int source_channel = c.channels == 1 ? 0 : channel;  // mono on both
    const int v = TestSample(frame, source_channel);
    // Eight-bit files keep only the high byte: 300 becomes 256, and -1 becomes -256, since the
    // shift rounds down.
    return c.expect == Expect::kTop8Bits ? (v >> 8) * 256 : v;
}

TEST(Decode, EachFormatReachesThePluginAsStereoBlocks)
{
    // clang-format off
    const FileCase cases[] = {
        {"wav16", 2, 44100, 7000, Expect::kExact},
        {"wav16", 1, 8000, 2000, Expect::kExact},
        {"wav24", 3, 22050, 3000, Expect::kExact},
        {"wav8", 2, 11025, 1500, Expect::kTop8Bits},
        {"wavfloat", 1, 48000, 5000, Expect::kWithin1},
        {"aiff16", 4, 16000, 2100, Expect::kExact},
        {"flac16", 2, 44100, 6000, Expect::kExact},
        {"flac24", 1, 32000, 3333, Expect::kExact},
        {"flac16", 6, 48000, 4000, Expect::kExact},
        {"ogg", 2, 44100, 9000, Expect::kTone},
        {"ogg", 1, 22050, 6000, Expect::kTone},
    };
    // clang-format on
    for (const FileCase &c : cases) {
        const std::string label = std::string(c.format) + " " + std::to_string(c.channels) + "ch " +
                                  std::to_string(c.rate) + " Hz";
        SCOPED_TRACE(label);
        TempDir dir;
        const std::string file = MakeAudio(dir, c.format, c.channels, c.rate, c.frames, "in");
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio", file};
        // The two paths lie in this case's own directory, so a dump from an earlier format cannot
        // be read by mistake.
        spec.env = {{"VPGLS_TEST_LOG", dir / "log"}, {"VPGLS_TEST_PCM", dir / "pcm"}};
        const RunResult r = RunProgram(spec);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto blocks = ReadBlocks(dir / "pcm");
        // Rounded up, as a partly filled block counts: 7000 frames give (7000 + 511) / 512 = 14
        // blocks. The loop below visits only the blocks that exist, so without this check missing
        // ones would go unnoticed.
        ASSERT_EQ(static_cast<long>(blocks.size()), (c.frames + kPcmSamples - 1) / kPcmSamples);
        // Counted over the whole file, so that a wrong decode gives one failure and not one for
        // every sample.
        long mismatches = 0;
        double energy[2] = {0, 0};
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (int i = 0; i < kPcmSamples; ++i) {
                // Position in the whole file: with 7000 frames, sample 343 of block 13 is frame
                // 6999, the last real one, and sample 344 is already padding.
                const long frame = static_cast<long>(b) * kPcmSamples + i;
                const short left = blocks[b][static_cast<size_t>(i)];
                const short right = blocks[b][static_cast<size_t>(kPcmSamples + i)];
                if (frame >= c.frames) {  // the last block is padded with silence
                    mismatches += left != 0 || right != 0;
                    continue;
                }
                // No sample values to compare here, but a mono file must still give the same value
                // on both sides.
                if (c.expect == Expect::kTone) {
                    energy[0] += double(left) * left;
                    energy[1] += double(right) * right;
                    if (c.channels == 1)
                        mismatches += left != right;
                    continue;
                }
                const int tolerance = c.expect == Expect::kWithin1 ? 1 : 0;
                mismatches += std::abs(left - Expected(c, frame, 0)) > tolerance;
                mismatches += std::abs(right - Expected(c, frame, 1)) > tolerance;
            }
        }
        EXPECT_EQ(mismatches, 0);
        if (c.expect == Expect::kTone) {
            // The left tone has twice the right one's amplitude (four times its energy).
            const double ratio = c.channels == 1 ? 1.0 : 4.0;
            EXPECT_GT(energy[0], 0);
            // A fifth either way is accepted: 3.2 to 4.8 for stereo, 0.8 to 1.2 for mono.
            EXPECT_NEAR(energy[0] / energy[1], ratio, ratio * 0.2);
        }
    }
}

// The generator's usage text lists its formats, for the README's examples: each format listed
// makes a file the player plays, and a format it does not know gets the same list.
TEST(Decode, EachFormatTheGeneratorListsPlays)
{
    // Finds the line that starts with "formats:" in a run's stderr, or gives an empty string.
    // rfind with position 0 can match only at the start of the line.
    auto formats_line = [](const RunResult &r) {
        for (const std::string &line : Lines(r.err))
            if (line.rfind("formats:", 0) == 0)
                return line;
        return std::string();
    };
    TempDir dir;
    RunSpec usage;
    // Runs the generator in place of the player. Without arguments it prints its usage text and
    // exits with 2.
    usage.program = VPGLS_TEST_AUDIO;
    const RunResult listed = RunProgram(usage);
    EXPECT_EQ(listed.exit_code, 2);
    const std::string line = formats_line(listed);
    // Must stop the test: substr below would throw on an empty line.
    ASSERT_NE(line, "") << listed.err;
    RunSpec unknown = usage;
    // The other arguments are well formed, so the format name is the only thing to refuse.
    unknown.args = {"wav", "2", "44100", "1000", dir / "unknown.wav"};
    const RunResult refused = RunProgram(unknown);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err.rfind("vpgls-test-audio: unknown format wav\n", 0), 0u) << refused.err;
    EXPECT_EQ(formats_line(refused), line);

    std::istringstream words(line.substr(std::strlen("formats:")));
    int played = 0;
    // Each format name also serves as the file name, which keeps the files apart in the shared
    // directory and gives the player no extension to go by.
    for (std::string format; words >> format; ++played) {
        SCOPED_TRACE(format);
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio",
                     MakeAudio(dir, format, 2, 44100, 2000, format)};
        const RunResult r = RunProgram(spec);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    // A list with no names in it would otherwise pass without playing anything.
    EXPECT_GT(played, 0);
}

struct BadFile {
    const char *name;
    // Creates the bad file in the given directory and returns its path; for a missing file it only
    // returns the path.
    std::function<std::string(const TempDir &)> make;
    const char *reason;
    // libsndfile leaks libvorbis's header state when an Ogg stream ends inside its headers
    // and sf_open fails; under LeakSanitizer that library leak is not the player's.
    bool decoder_leaks = false;
};

// Cuts the file to the fraction keep of its size, rounded down: 1001 bytes with 0.6 become 600.
// The start is untouched, so a header there still announces the full length. The path is returned
// so that the call can wrap MakeAudio.
std::string Truncate(const std::string &path, double keep)
{
    struct stat st {};
    stat(path.c_str(), &st);
    truncate(path.c_str(), static_cast<off_t>(static_cast<double>(st.st_size) * keep));
    return path;
}

std::string Garbage(const TempDir &dir, const std::string &name)
{
    // A fixed seed: the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(42);
    std::ofstream out(dir / name, std::ios::binary);
    for (int i = 0; i < 20000; ++i)
        out.put(static_cast<char>(random() & 0xFF));
    // The stream is closed as the function returns, so the bytes are on file before the caller
    // uses the path.
    return dir / name;
}

TEST(BadFile, RefusedWithOneLineNamingTheFileAndNothingRuns)
{
    // clang-format off
    const BadFile cases[] = {
        {"missing", [](const TempDir &d) { return d / "nothere.wav"; }, "no such file"},
        {"directory", [](const TempDir &d) { mkdir((d / "dir.wav").c_str(), 0755); return d / "dir.wav"; },
         "cannot read it"},
        {"empty", [](const TempDir &d) { std::ofstream(d / "empty.wav"); return d / "empty.wav"; },
         "the file is empty"},
        {"no_frames", [](const TempDir &d) { return MakeAudio(d, "wav16", 2, 44100, 0, "zero.wav"); },
         "no audio"},
        {"truncated_wav",
         [](const TempDir &d) { return Truncate(MakeAudio(d, "wav16", 2, 44100, 20000, "t.wav"), 0.6); },
         "truncated"},
        {"truncated_aiff",
         [](const TempDir &d) { return Truncate(MakeAudio(d, "aiff16", 2, 44100, 20000, "t.aiff"), 0.6); },
         "truncated"},
        {"truncated_flac",
         [](const TempDir &d) { return Truncate(MakeAudio(d, "flac16", 2, 44100, 40000, "t.flac"), 0.6); },
         "truncated"},
        {"truncated_ogg",
         [](const TempDir &d) { return Truncate(MakeAudio(d, "ogg", 2, 44100, 80000, "t.ogg"), 0.9); },
         "truncated"},
        {"header_only_ogg",
         [](const TempDir &d) { return Truncate(MakeAudio(d, "ogg", 2, 44100, 80000, "h.ogg"), 0.3); },
         "not a decodable audio file", true},
        {"garbage_wav", [](const TempDir &d) { return Garbage(d, "noise.wav"); }, "not a decodable audio file"},
        {"garbage_flac", [](const TempDir &d) { return Garbage(d, "noise.flac"); }, "not a decodable audio file"},
    };
    // clang-format on
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = c.make(dir);
        RunSpec spec;
        spec.args = {"--plugin", TestPlugin("recorder"), "--no-audio", file};
        spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
        // Adds to the options already in force and does not replace them; where an option is given
        // twice, the sanitizer takes the later one.
        if (c.decoder_leaks) {
            const char *asan = std::getenv("ASAN_OPTIONS");
            spec.env.emplace_back("ASAN_OPTIONS",
                                  std::string(asan ? asan : "") + ":detect_leaks=0");
        }
        const RunResult r = RunProgram(spec);
        EXPECT_EQ(r.exit_code, 1);
        const auto lines = Lines(r.err);
        // The checks below index lines[0], so an empty stderr has to end the test here.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        const std::string prefix = "vpgls-play: " + file + ": ";
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        // The cause, after the name: a name such as "empty.wav" does not count for it.
        EXPECT_NE(lines[0].find(c.reason, prefix.size()), std::string::npos) << lines[0];
        // ReadFile gives an empty string for a file that does not exist, so a log never created
        // passes.
        EXPECT_EQ(ReadFile(dir / "log"), "");  // the plug-in was never started
    }
}

}  // namespace
