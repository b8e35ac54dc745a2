// SPDX-License-Identifier: GPL-2.0-or-later
// The shared loader against the real plug-in and against broken ones, directly and through
// vpgls-play's --plugin: every refusal is one line naming the file and the reason.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.h"
#include "loader.h"

namespace {

void NoDisable(VisPlugin *) {}

struct BadPlugin {
    const char *name;
    std::string path;
    const char *reason;  // a part of the message
};

std::vector<BadPlugin> BadPlugins(const TempDir &dir)
{
    const std::string text = dir / "libnotelf.so";
    std::ofstream(text) << "this is not a shared object\n";
    return {
        {"missing", dir / "libnothere.so", "cannot load plug-in"},
        {"not_a_shared_object", text, "cannot load plug-in"},
        {"no_entry_point", TestPlugin("noentry"), "has no get_vplugin_info"},
        {"null_descriptor", TestPlugin("nulldesc"), "returned no descriptor"},
        {"one_channel", TestPlugin("mono"), "wants 1 PCM channels"},
    };
}

TEST(Loader, RealPluginGivesItsDescriptorAndGetsDisableFilled)
{
    LoadedPlugin plugin;
    std::string error;
    ASSERT_TRUE(LoadPlugin(VPGLS_REAL_PLUGIN, NoDisable, &plugin, &error)) << error;
    ASSERT_NE(plugin.vp, nullptr);
    EXPECT_STREQ(plugin.vp->description, "Vendrake Pairglass");
    EXPECT_EQ(plugin.vp->num_pcm_chs_wanted, 2);
    EXPECT_EQ(plugin.vp->disable_plugin, &NoDisable);
    EXPECT_EQ(plugin.vp->handle, plugin.dl_handle);
    EXPECT_STREQ(plugin.vp->filename, VPGLS_REAL_PLUGIN);
    EXPECT_NE(plugin.vp->init, nullptr);
    EXPECT_NE(plugin.vp->playback_start, nullptr);
    EXPECT_NE(plugin.vp->playback_stop, nullptr);
    UnloadPlugin(&plugin);
    EXPECT_EQ(plugin.vp, nullptr);
}

TEST(Loader, BrokenPluginsAreRefusedAndLeftClosed)
{
    TempDir dir;
    for (const BadPlugin &bad : BadPlugins(dir)) {
        SCOPED_TRACE(bad.name);
        LoadedPlugin plugin;
        std::string error;
        EXPECT_FALSE(LoadPlugin(bad.path, NoDisable, &plugin, &error));
        EXPECT_EQ(plugin.vp, nullptr);
        EXPECT_NE(error.find(bad.path), std::string::npos) << error;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Nothing stays open: the library is not loaded any more.
        EXPECT_EQ(dlopen(bad.path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
}

TEST(PlayerRefuses, BrokenPluginsWithOneLineAndStatus1)
{
    TempDir dir;
    for (const BadPlugin &bad : BadPlugins(dir)) {
        SCOPED_TRACE(bad.name);
        RunSpec spec;
        spec.args = {"--plugin", bad.path, "--no-audio", "--seconds", "1"};
        spec.env = {{"VPGLS_TEST_LOG", dir / "log"}};
        const RunResult r = RunProgram(spec);
        EXPECT_EQ(r.exit_code, 1);
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("vpgls-play: " + bad.path + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(bad.reason), std::string::npos) << lines[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(dir / "log"), "");  // nothing of the plug-in was called
    }
}

// --validate among them: the stress test is no part of the player.
TEST(PlayerRefuses, BadCommandLinesWithOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--seconds"},
        {"--seconds", "0"},
        {"--seconds", "x"},
        {"--rate", "-1"},
        {"--bogus"},
        {"a.wav", "b.wav"},
        {"--rate", "50", "a.wav"},
        {"--every", "0"},
        {"--no-audio", "--validate"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0]);
        RunSpec spec;
        spec.args = args;
        const RunResult r = RunProgram(spec);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

// A copy of the player where it would be installed, away from the build tree: it looks only
// where a plug-in is installed (the configured directory under its own prefix, then the
// player's user folder), in that order, and never in the build tree.
TEST(PlayerFinds, AnInstalledCopyLooksWhereThePluginIsInstalledNeverInTheBuildTree)
{
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "prefix/bin");
    const std::string player = dir / "prefix/bin/vpgls-play";
    fs::copy_file(PlayerUnderTest(), player);
    const std::string home = dir / "home";
    const std::string configured =
        std::string(VPGLS_PLUGIN_DIR_ABS).empty()
            ? fs::path(dir / "prefix/bin/" VPGLS_PLUGIN_DIR_FROM_BIN "/libvpgls.so")
                  .lexically_normal()
                  .string()
            : std::string(VPGLS_PLUGIN_DIR_ABS) + "/libvpgls.so";
    const std::string user = home + "/.xmms/Plugins/Visualization/libvpgls.so";
    const std::string build_tree = fs::path(VPGLS_REAL_PLUGIN).parent_path().string();
    auto run = [&] {
        RunSpec spec;
        spec.program = player;
        spec.args = {"--no-audio", "--seconds", "0.1", "--verbose"};
        spec.env = {{"HOME", home}};
        return RunProgram(spec);
    };

    const RunResult none = run();
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "vpgls-play: no plug-in found (looked for " + configured + " and " + user +
                            "); name one with --plugin PATH\n");
    EXPECT_EQ(none.err.find(build_tree), std::string::npos) << none.err;

    fs::create_directories(fs::path(user).parent_path());
    fs::copy_file(TestPlugin("recorder"), user);
    const RunResult in_home = run();
    EXPECT_EQ(in_home.exit_code, 0) << in_home.err;
    EXPECT_EQ(Lines(in_home.err).at(0), "vpgls-play: plug-in " + user);

    if (std::string(VPGLS_PLUGIN_DIR_ABS).empty()) {  // an absolute one may not be writable
        fs::create_directories(fs::path(configured).parent_path());
        fs::copy_file(TestPlugin("recorder"), configured);
        const RunResult installed = run();
        EXPECT_EQ(installed.exit_code, 0) << installed.err;
        EXPECT_EQ(Lines(installed.err).at(0),
                  "vpgls-play: plug-in " + fs::canonical(configured).string());
    }
}

}  // namespace
