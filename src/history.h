// SPDX-License-Identifier: GPL-2.0-or-later
// The history of sample pairs: a singly linked list, oldest at the head, at most 40 long.
#ifndef VPGLS_HISTORY_H
#define VPGLS_HISTORY_H

#include <SDL.h>

constexpr Uint32 kHistoryLimit = 40;

struct graph_list_entry {
    graph_list_entry *glep_next;  // next newer entry
    Uint32 i_number;              // history length just before this entry was appended
    Uint16 i_amp_l;               // first left sample, as its 16-bit pattern
    Uint16 i_amp_r;               // first right sample, as its 16-bit pattern
    Sint32 i_diff_l_r;            // i_amp_l - i_amp_r
};

struct graph_list {
    graph_list_entry *glep_head;  // oldest
    graph_list_entry *glep_tail;  // newest
    Uint32 i_n_entries;
};

// An empty history, or nullptr when out of memory.
graph_list *HistoryCreate();
// Appends a zeroed entry (samples still to be filled in) and returns it, or nullptr
// when out of memory, in which case the history is unchanged.
graph_list_entry *HistoryAppend(graph_list *glp);
// Drops the oldest entry once there are more than kHistoryLimit.
void HistoryTrim(graph_list *glp);
// Frees every entry; the header stays. Accepts nullptr.
void HistoryEmpty(graph_list *glp);
// Frees every entry and the header. Accepts nullptr.
void HistoryFree(graph_list *glp);

#endif  // VPGLS_HISTORY_H
