// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's front, copied into a folder of its own as a user copies it: without a usable
// body beside it, every start-up writes one line that names the body and makes one disable
// request naming the player's record, in a GTK host from the main loop (built with
// VPGLS_FRONT_MAIN_LOOP), and About works all the same; with the body, the copy and a link to
// it find their body, which is loaded only at start-up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(VPGLS_FRONT_MAIN_LOOP)
#include <glib.h>
#endif

#include "host.h"
#include "host_test_util.h"
#include "plugin_host.h"
#include "startup.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> about_boxes{0};

}  // namespace

// The player's message box, which About shows; counted.
extern "C" void *xmms_show_message(char *, char *, char *, int, void (*)(), void *)
{
    about_boxes.fetch_add(1);
    return nullptr;
}

namespace {

constexpr char kFrontFile[] = "libvpgls.so";
constexpr char kBodyMessage[] = "Couldn't load the plug-in's body: ";

// A folder of the test's own, removed at the end.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/vpgls-front-XXXXXX";
        path_ = fs::canonical(mkdtemp(name)).string();
    }
    ~Folder() { fs::remove_all(path_); }
    const std::string &path() const { return path_; }
    std::string operator/(const char *file) const { return path_ + "/" + file; }

private:
    std::string path_;
};

// What is put beside the front as its body.
struct BodyCase {
    const char *name;
    void (*make)(const std::string &path);
    const char *reason;  // the dynamic linker's, after the file's name
};

void MakeNothing(const std::string &) {}

void MakeText(const std::string &path)
{
    std::ofstream(path) << "This is a text file where the plug-in's body should be, longer than\n"
                           "the header of an ELF file, so that it is read as one.\n";
}

void MakeWithoutEntry(const std::string &path)
{
    fs::copy_file(VPGLS_NO_ENTRY_BODY, path);
}

const BodyCase kBodyCases[] = {
    {"Missing", MakeNothing, "cannot open shared object file: No such file or directory"},
    {"NotElf", MakeText, "invalid ELF header"},
    {"WithoutEntry", MakeWithoutEntry, "undefined symbol: vpgls_body_attach"},
};

// The record each disable request names, and the thread it comes on.
struct Request {
    VisPlugin *named;
    std::thread::id thread;
};

#if defined(VPGLS_FRONT_MAIN_LOOP)
// Runs what the main loop has to run now, and nothing that comes later.
void RunPending()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}
#endif

class BrokenBody : public ::testing::TestWithParam<BodyCase> {
protected:
    void SetUp() override
    {
        fs::copy_file(VPGLS_PLUGIN_PATH, folder_ / kFrontFile);
        GetParam().make(folder_ / VPGLS_BODY_FILE);
        PluginHost::Hooks hooks;
        hooks.on_request = [this](VisPlugin *named) {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            requests_.push_back({named, std::this_thread::get_id()});
            return true;
        };
        host_.set_hooks(std::move(hooks));
        std::string error;
        ASSERT_TRUE(host_.Load(folder_ / kFrontFile, &error)) << error;
    }
    void TearDown() override
    {
#if defined(VPGLS_FRONT_MAIN_LOOP)
        RunPending();
#endif
        host_.Unload();
    }

    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        return requests_;
    }
    std::string ExpectedLine() const
    {
        const std::string message = std::string(kBodyMessage) + (folder_ / VPGLS_BODY_FILE) + ": " +
                                    GetParam().reason + "\n";
        return ErrorLine(message.c_str());
    }

    Folder folder_;
    PluginHost host_;
    std::mutex requests_mutex_;
    std::vector<Request> requests_;
};

// Each start-up fails as start-up fails at any step, and the answer's shut-down lets the next
// start-up try again; About shows its box before, between and after.
TEST_P(BrokenBody, EachStartUpWritesOneLineAndRequestsOneDisable)
{
    VisPlugin *vp = host_.vp();
    const int boxes = about_boxes.load();
    vp->about();
    EXPECT_EQ(about_boxes.load(), boxes + 1) << "About before any start-up";
    for (int run = 1; run <= 2; ++run) {
        StderrCapture capture;
        vp->init();
#if defined(VPGLS_FRONT_MAIN_LOOP)
        EXPECT_EQ(host_.requests(), run - 1) << "run " << run << ": requested inside start-up";
        vp->playback_start();  // the player's calls before its main loop runs are harmless
        vp->playback_stop();
        RunPending();
#endif
        EXPECT_EQ(capture.Take(), ExpectedLine()) << "run " << run;
        const std::vector<Request> requests = Requests();
        ASSERT_EQ(requests.size(), static_cast<size_t>(run)) << "run " << run;
        EXPECT_EQ(requests.back().named, vp) << "the request names another record";
        EXPECT_EQ(requests.back().thread, std::this_thread::get_id());
        EXPECT_EQ(host_.answers(), run);
        vp->about();
        EXPECT_EQ(about_boxes.load(), boxes + 1 + run) << "About after run " << run;
    }
}

#if defined(VPGLS_FRONT_MAIN_LOOP)
// Shut down before the main loop runs (the user unticks it at once): the request is withdrawn,
// and leaves nothing behind that would stop the next start-up's own.
TEST_P(BrokenBody, ShutDownWithdrawsTheRequest)
{
    StderrCapture capture;
    host_.vp()->init();
    host_.vp()->cleanup();
    host_.vp()->init();
    RunPending();
    EXPECT_EQ(capture.Take(), ExpectedLine() + ExpectedLine());
    EXPECT_EQ(host_.requests(), 1) << "not the one request of the second start-up";
}
#endif

std::string CaseName(const ::testing::TestParamInfo<BodyCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Body, BrokenBody, ::testing::ValuesIn(kBodyCases), CaseName);

#if !defined(VPGLS_FRONT_MAIN_LOOP)
bool Loaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// Where the front was found, or a link to it: the body beside the front's own file is loaded at
// start-up and not before, and the plug-in runs.
struct CopyCase {
    const char *name;
    bool through_link;
};

const CopyCase kCopyCases[] = {{"Copy", false}, {"LinkToCopy", true}};

class CopiedPlugin : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopiedPlugin, FindsItsBodyAtStartUp)
{
    Folder copy;
    fs::copy_file(VPGLS_PLUGIN_PATH, copy / kFrontFile);
    const std::string body = copy / VPGLS_BODY_FILE;
    fs::copy_file(fs::path(VPGLS_PLUGIN_PATH).parent_path() / VPGLS_BODY_FILE, body);
    Folder link;
    fs::create_symlink(copy / kFrontFile, link / kFrontFile);
    {
        Host host(GetParam().through_link ? link / kFrontFile : copy / kFrontFile);
        host.vp()->about();
        EXPECT_FALSE(Loaded(body)) << "the body was loaded before start-up";
        ASSERT_EQ(host.Init(), "");
        EXPECT_TRUE(Loaded(body));
        host.Start();
        host.Pcm(1000, 2000);
        host.Stop();
        host.Cleanup();
        EXPECT_EQ(host.disables(), 0);
    }
    EXPECT_FALSE(Loaded(body)) << "the body stayed loaded after the plug-in was unloaded";
}

std::string CopyName(const ::testing::TestParamInfo<CopyCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Folder, CopiedPlugin, ::testing::ValuesIn(kCopyCases), CopyName);
#endif

}  // namespace
