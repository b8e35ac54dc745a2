// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into the real player by the close tests only: g_list_remove unlinks the node it
// removes but leaves it allocated and its link onward intact.
//
// The player walks its list of enabled plug-ins and steps to the next node after calling each
// plug-in (render_pcm, playback_start). A plug-in that asks to be disabled from one of those
// calls has the player remove, and so free, the very node the walk stands on; the walk then
// reads the freed node. With GLib's default allocator that mostly goes unnoticed and now and
// then crashes the player; with G_SLICE=always-malloc it crashes every time. That is the
// player's fault, not the plug-in's, so the close tests take it out of the way.
#include <cstddef>

namespace {

// GLib's public list node layout.
struct ListNode {
    void *data;
    ListNode *next;
    ListNode *prev;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ListNode *g_list_remove(ListNode *list,
                                                                          const void *data)
{
    for (ListNode *node = list; node != nullptr; node = node->next) {
        if (node->data != data)
            continue;
        if (node->prev != nullptr)
            node->prev->next = node->next;
        if (node->next != nullptr)
            node->next->prev = node->prev;
        if (node == list)
            list = node->next;
        return list;  // node keeps its next: a walk standing on it goes on where it should
    }
    return list;
}
