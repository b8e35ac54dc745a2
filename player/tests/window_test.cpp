// SPDX-License-Identifier: GPL-2.0-or-later
// The real plug-in in a real window: --snapshot pictures decoded with libpng (the grid and the
// axes where they belong), --stats figures, and the README's demo script without a display.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// VPGLS_TEST_VIDEO=x11 when the test runs under tests/xvfb-run.sh, dummy otherwise.
std::string Driver()
{
    const char *video = std::getenv("VPGLS_TEST_VIDEO");
    return video != nullptr ? video : "dummy";
}

// Xvfb refuses some connections; a start-up that failed at that step is tried again.
RunResult RunWithRetries(RunSpec spec, int *attempts)
{
    RunResult r;
    for (*attempts = 1; *attempts <= 5; ++*attempts) {
        r = RunProgram(spec);
        if (!(r.exit_code == 3 && r.err.find("Unable to initialize SDL.") != std::string::npos))
            break;
    }
    return r;
}

TEST(Snapshot, PicturesAre240SquareWithGridAxesAndAContactSheet)
{
    TempDir dir;
    RunSpec spec;
    spec.args = {"--plugin",   VPGLS_REAL_PLUGIN, "--no-audio", "--seconds", "2",
                 "--snapshot", dir / "pictures",  "--every",    "200"};
    spec.env = {{"SDL_VIDEODRIVER", Driver()}};
    int attempts = 0;
    const RunResult r = RunWithRetries(spec, &attempts);
    RecordProperty("start_up_attempts", attempts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("pictures in " + dir / "pictures"), std::string::npos) << r.out;

    const auto frames = FilesIn(dir / "pictures", "vpgls-");
    ASSERT_GE(frames.size(), 5u);
    int scope_frames = 0;
    int logo_pixels = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i]);
        Png png;
        std::string error;
        ASSERT_TRUE(ReadPngFile(dir / "pictures/" + frames[i], &png, &error)) << error;
        ASSERT_EQ(png.w, 240);
        ASSERT_EQ(png.h, 240);
        if (i == 0) {  // start-up shows the logo
            for (size_t p = 0; p < png.rgb.size(); ++p)
                logo_pixels += png.rgb[p] != 0;
            continue;
        }
        // The grid is white every 20 pixels, the axes red through the centre.
        if (png.Is(20, 5, 255, 255, 255) && png.Is(120, 5, 255, 0, 0) &&
            png.Is(5, 120, 255, 0, 0) && png.Is(5, 20, 255, 255, 255))
            ++scope_frames;
    }
    EXPECT_GE(scope_frames, static_cast<int>(frames.size()) / 2);
    RecordProperty("logo_non_black_bytes", logo_pixels);
    if (Driver() == "x11") {  // the dummy driver's 8-bit palette shows the logo black
        EXPECT_GT(logo_pixels, 10000);
    }

    Png sheet;
    std::string error;
    ASSERT_TRUE(ReadPngFile(dir / "pictures/contact-sheet.png", &sheet, &error)) << error;
    const int n = static_cast<int>(std::min<size_t>(frames.size(), 48));
    const int columns = std::min(n, 6);
    EXPECT_EQ(sheet.w, 4 + columns * 244);
    EXPECT_EQ(sheet.h, 4 + (n + columns - 1) / columns * 244);
}

// The number that follows `label` in the report (after spaces and an opening parenthesis).
double Number(const std::string &text, const std::string &label)
{
    size_t pos = text.find(label);
    if (pos == std::string::npos)
        return NAN;
    pos += label.size();
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '('))
        ++pos;
    char *end = nullptr;
    const double value = std::strtod(text.c_str() + pos, &end);
    return end == text.c_str() + pos ? NAN : value;
}

TEST(Stats, ReportsRatesLatencyAndWorkerCpu)
{
    RunSpec spec;
    spec.args = {"--plugin", VPGLS_REAL_PLUGIN, "--no-audio",     "--seconds",
                 "2",        "--stats",         "--idle-seconds", "1"};
    spec.env = {{"SDL_VIDEODRIVER", Driver()}};
    int attempts = 0;
    const RunResult r = RunWithRetries(spec, &attempts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::printf("%s", r.out.c_str());  // the figures, for the log; no bounds on them
    const double blocks = Number(r.out, "per second (");
    EXPECT_EQ(blocks, 173);  // the blocks of 44100 / 512 a second that begin within 2 s
    const double frames = Number(r.out, "frames presented:");
    EXPECT_GT(frames, 0);
    const double median = Number(r.out, "median");
    const double p99 = Number(r.out, "p99");
    EXPECT_GE(median, 0);
    EXPECT_GE(p99, median);
    const double drawing = Number(r.out, "drawing");
    const double presenting = Number(r.out, "presenting");
    EXPECT_GT(drawing, 0);
    EXPECT_GE(presenting, 0);
    const double idle = Number(r.out, "while idle:");
    EXPECT_GE(idle, 0);
    RecordProperty("median_ms", std::to_string(median));
    RecordProperty("p99_ms", std::to_string(p99));
    RecordProperty("idle_percent", std::to_string(idle));
}

// Without a display, or with one that does not answer, the demo runs on a virtual display and
// says once where the pictures are.
TEST(DemoScript, WithoutADisplayRunsOnAVirtualOneAndSaysWhereThePicturesAre)
{
    struct DisplayCase {
        const char *name;
        const char *display;  // nullptr: DISPLAY unset
        const char *reason;   // in demo.sh's line on stderr
    };
    // No X server listens on display 59999 (nothing here starts one so high).
    const DisplayCase cases[] = {
        {"no DISPLAY", nullptr, "no DISPLAY"},
        {"dead DISPLAY", ":59999", "the X display :59999 does not answer"}};
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunSpec spec;
        spec.program = VPGLS_DEMO_SH;
        spec.args = {"--seconds", "2"};
        spec.env = {{"VPGLS_PLAY", VPGLS_PLAY},
                    {"VPGLS_DEMO_DIR", dir / "demo"},
                    {"SDL_VIDEODRIVER", "x11"}};
        if (c.display != nullptr)
            spec.env.emplace_back("DISPLAY", c.display);
        else
            spec.unset = {"DISPLAY"};
        const RunResult r = RunProgram(spec);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("demo.sh: ") + c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("scripts/demo.sh"), std::string::npos) << r.err;
        int sheet_lines = 0;
        for (const std::string &line : Lines(r.out + r.err))
            sheet_lines += line.find(dir / "demo/contact-sheet.png") != std::string::npos;
        EXPECT_EQ(sheet_lines, 1) << r.out << r.err;
        const auto frames = FilesIn(dir / "demo", "vpgls-");
        ASSERT_GE(frames.size(), 3u);
        Png png;
        std::string error;
        int scope_frames = 0;
        for (const std::string &frame : frames) {
            ASSERT_TRUE(ReadPngFile(dir / "demo/" + frame, &png, &error)) << error;
            EXPECT_EQ(png.w, 240);
            scope_frames += png.Is(20, 5, 255, 255, 255) && png.Is(120, 5, 255, 0, 0);
        }
        EXPECT_GE(scope_frames, 1);
        EXPECT_TRUE(ReadPngFile(dir / "demo/contact-sheet.png", &png, &error)) << error;
    }
}

}  // namespace
