// SPDX-License-Identifier: GPL-2.0-or-later
// History of sample pairs: the only memory the plug-in allocates after load. No state of its
// own: the list is created by start-up, changed by the worker and playback stop under the frame
// lock, and freed by shut-down under it.
#include "history.h"

#include <new>

// Keeps sample pairs in a singly linked queue: entries join at the tail and leave from the head,
// and the count changes in step with both. A trim after each append holds the length at 40, since
// one trim drops one entry at most. No function here takes a lock itself.
graph_list *HistoryCreate()
{
    graph_list *glp = new (std::nothrow) graph_list;
    if (glp == nullptr)
        return nullptr;
    glp->glep_head = nullptr;
    glp->glep_tail = nullptr;
    glp->i_n_entries = 0;
    return glp;
}

graph_list_entry *HistoryAppend(graph_list *glp)
{
    graph_list_entry *glep = new (std::nothrow) graph_list_entry;
    if (glep == nullptr)
        return nullptr;
    glep->glep_next = nullptr;
    // Not a unique key: read before the count rises, it runs from 0 to 39, then stays at 40 while
    // each append is followed by a trim.
    glep->i_number = glp->i_n_entries;
    glep->i_amp_l = 0;
    glep->i_amp_r = 0;
    glep->i_diff_l_r = 0;

    if (glp->glep_tail != nullptr)
        glp->glep_tail->glep_next = glep;
    glp->glep_tail = glep;
    if (glp->glep_head == nullptr)
        glp->glep_head = glep;
    glp->i_n_entries++;
    return glep;
}

void HistoryTrim(graph_list *glp)
{
    if (glp->i_n_entries <= kHistoryLimit || glp->glep_head == nullptr)
        return;
    graph_list_entry *oldest = glp->glep_head;
    glp->i_n_entries--;
    glp->glep_head = oldest->glep_next;
    // A tail left on the freed entry would be written through by the next append.
    if (glp->glep_tail == oldest)
        glp->glep_tail = nullptr;
    delete oldest;
}

void HistoryEmpty(graph_list *glp)
{
    if (glp == nullptr)
        return;
    graph_list_entry *glep = glp->glep_head;
    while (glep != nullptr) {
        // The link is read first, because the delete takes it away.
        graph_list_entry *next = glep->glep_next;
        delete glep;
        glep = next;
    }
    glp->glep_head = nullptr;
    glp->glep_tail = nullptr;
    glp->i_n_entries = 0;
}

void HistoryFree(graph_list *glp)
{
    if (glp == nullptr)
        return;
    HistoryEmpty(glp);
    delete glp;
}
