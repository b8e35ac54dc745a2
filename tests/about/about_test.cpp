// SPDX-License-Identifier: GPL-2.0-or-later
// About in a host that has the player's message box, xmms_show_message, which this executable
// defines and exports as the player's library does: the plug-in shows its name and version,
// what the picture shows and the window's keys in it, once per click, started or not. (The
// plug-in tests' host has no message box, and there About does nothing.)
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "host_test_util.h"

namespace {

struct MessageBox {
    std::string title;
    std::string text;
    std::string button;
    int modal;
    bool with_action;
    bool on_main_thread;
};

std::mutex shown_mutex;
std::vector<MessageBox> shown;
const pthread_t main_thread = pthread_self();

std::vector<MessageBox> Shown()
{
    std::lock_guard<std::mutex> lock(shown_mutex);
    return shown;
}

}  // namespace

// The player's declaration (libxmms/util.h), with GTK's types spelt out: gchar *, gboolean,
// GtkSignalFunc, gpointer; its GtkWidget * back.
extern "C" void *xmms_show_message(char *title, char *text, char *button_text, int modal,
                                   void (*button_action)(), void *action_data)
{
    std::lock_guard<std::mutex> lock(shown_mutex);
    shown.push_back(MessageBox{title, text, button_text, modal,
                               button_action != nullptr || action_data != nullptr,
                               pthread_equal(pthread_self(), main_thread) != 0});
    return nullptr;
}

namespace {

bool Has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

void ExpectTheAboutBox(const MessageBox &box)
{
    EXPECT_TRUE(Has(box.title, "Vendrake Pairglass")) << box.title;
    EXPECT_TRUE(Has(box.text, "Vendrake Pairglass " VPGLS_VERSION)) << box.text;
    // What the picture shows, in a line of its own.
    EXPECT_TRUE(Has(box.text, "left and right sample")) << box.text;
    EXPECT_TRUE(Has(box.text, "\nEscape: ")) << box.text;
    EXPECT_TRUE(Has(box.text, "\nz x c v b: previous, play, pause, stop, next")) << box.text;
    EXPECT_FALSE(box.button.empty());
    EXPECT_EQ(box.modal, 0) << "the player's own About boxes are not modal";
    EXPECT_FALSE(box.with_action) << "the box only closes";
    EXPECT_TRUE(box.on_main_thread);
}

// About comes from the player's Preferences whether the plug-in runs or not: one box per click,
// and nothing else happens.
TEST(About, ShowsThePlayersMessageBoxWithTheKeys)
{
    Host host;
    StderrCapture capture;
    const PluginCalls before = Calls();
    host.vp()->about();
    std::vector<MessageBox> boxes = Shown();
    ASSERT_EQ(boxes.size(), 1u) << "not started";
    ExpectTheAboutBox(boxes[0]);
    EXPECT_EQ(Calls().windows, before.windows) << "About opened the window";
    EXPECT_EQ(capture.Take(), "");

    ASSERT_EQ(host.Init(), "");
    host.Start();
    const int presents = Presents().total;
    StderrCapture again;
    host.vp()->about();
    boxes = Shown();
    ASSERT_EQ(boxes.size(), 2u) << "started and playing";
    ExpectTheAboutBox(boxes[1]);
    EXPECT_EQ(Presents().total, presents);
    EXPECT_EQ(again.Take(), "");
    host.Stop();
    host.Cleanup();
    EXPECT_EQ(host.disables(), 0);
}

}  // namespace
