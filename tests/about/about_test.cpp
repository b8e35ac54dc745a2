// SPDX-License-Identifier: GPL-2.0-or-later
// About in a host that has the player's message box, xmms_show_message, which this executable
// defines and exports as the player's library does: the plug-in shows its name and version,
// what the picture shows and the window's keys in it, started or not, one box at a time as the
// player's own plug-ins keep theirs (GTK's "destroy" signal and gtk_widget_destroyed, defined
// here as GLib and GTK define them, tell it when the box is gone). (The plug-in tests' host has
// no message box, and there About does nothing.)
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

// The boxes' widgets, told apart by address, and the handlers connected to their signals.
char widgets[8];
struct Connection {
    void *instance;
    std::string signal;
    void (*handler)(void *, void *);
    void *data;
    unsigned long id;
    bool connected;
};
std::vector<Connection> connections;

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
    return &widgets[(shown.size() - 1) % sizeof widgets];
}

// GLib's and GTK's, as the player's process has them.
extern "C" unsigned long g_signal_connect_data(void *instance, const char *signal,
                                               void (*handler)(), void *data,
                                               void (*)(void *, void *), int)
{
    connections.push_back(Connection{instance, signal,
                                     reinterpret_cast<void (*)(void *, void *)>(handler), data,
                                     connections.size() + 1, true});
    return connections.back().id;
}

extern "C" void g_signal_handler_disconnect(void *, unsigned long id)
{
    for (Connection &c : connections)
        c.connected = c.connected && c.id != id;
}

extern "C" void gtk_widget_destroyed(void *, void **widget_pointer)
{
    *widget_pointer = nullptr;
}

namespace {

// The user closes the box shown last: GTK emits its "destroy", and the widget's handlers go
// with it.
void CloseTheLastBox()
{
    void *widget = &widgets[(Shown().size() - 1) % sizeof widgets];
    for (Connection &c : connections) {
        if (c.connected && c.instance == widget && c.signal == "destroy")
            c.handler(widget, c.data);
        c.connected = c.connected && c.instance != widget;
    }
}

int Connected()
{
    int n = 0;
    for (const Connection &c : connections)
        n += c.connected ? 1 : 0;
    return n;
}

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

// About comes from the player's Preferences whether the plug-in runs or not: a box, and nothing
// else happens.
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
    CloseTheLastBox();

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
    CloseTheLastBox();
}

// A second click while the box is still open shows no second box, as the player's own plug-ins
// keep one; once the user has closed it, the next click shows one again. A box left open at the
// unloading no longer writes into the plug-in when it closes.
TEST(About, OneBoxAtATime)
{
    Host host;
    const size_t before = Shown().size();
    host.vp()->about();
    host.vp()->about();
    ASSERT_EQ(Shown().size(), before + 1) << "a second box while the first is open";
    CloseTheLastBox();
    host.vp()->about();
    ASSERT_EQ(Shown().size(), before + 2) << "no box after the first was closed";
    EXPECT_EQ(Connected(), 1);
    host.Unload();
    EXPECT_EQ(Connected(), 0) << "the open box's destroy handler is left on it";
}

}  // namespace
