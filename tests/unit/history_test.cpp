// SPDX-License-Identifier: GPL-2.0-or-later
// The history of sample pairs: appends numbered by the length before them, the trim back
// to 40 entries from the oldest end, emptying down to a reusable header, and no history at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "history.h"

namespace {

struct HistoryDeleter {
    void operator()(graph_list *glp) const { HistoryFree(glp); }
};
using HistoryPtr = std::unique_ptr<graph_list, HistoryDeleter>;

// The chain from head to tail, checked against the header: the walk ends at the tail
// and the count matches. Returns the i_number of every entry, oldest first.
std::vector<Uint32> Chain(const graph_list &g)
{
    std::vector<Uint32> numbers;
    const graph_list_entry *last = nullptr;
    for (const graph_list_entry *e = g.glep_head; e != nullptr && numbers.size() <= 64;
         e = e->glep_next) {
        numbers.push_back(e->i_number);
        last = e;
    }
    EXPECT_EQ(last, g.glep_tail) << "the chain does not end at the tail";
    EXPECT_EQ(numbers.size(), g.i_n_entries) << "count and chain disagree";
    return numbers;
}

// What the worker does per fresh block: append, then trim.
graph_list_entry *AppendAndTrim(graph_list *glp)
{
    graph_list_entry *e = HistoryAppend(glp);
    HistoryTrim(glp);
    return e;
}

TEST(History, StartsEmpty)
{
    HistoryPtr g(HistoryCreate());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glep_head, nullptr);
    EXPECT_EQ(g->glep_tail, nullptr);
    EXPECT_EQ(g->i_n_entries, 0u);
}

TEST(History, AppendNumbersEntriesByTheLengthBeforeThemAndLinksThemAtTheTail)
{
    HistoryPtr g(HistoryCreate());
    ASSERT_NE(g, nullptr);
    graph_list_entry *first = nullptr;
    for (Uint32 n = 0; n < 40; ++n) {
        SCOPED_TRACE(testing::Message() << "append number " << n + 1);
        graph_list_entry *e = AppendAndTrim(g.get());
        ASSERT_NE(e, nullptr);
        if (n == 0)
            first = e;
        EXPECT_EQ(e->i_number, n);
        EXPECT_EQ(e->glep_next, nullptr);
        EXPECT_EQ(e->i_amp_l, 0u);
        EXPECT_EQ(e->i_amp_r, 0u);
        EXPECT_EQ(g->glep_tail, e);
        EXPECT_EQ(g->glep_head, first) << "nothing is dropped up to 40 entries";
        EXPECT_EQ(g->i_n_entries, n + 1);
    }
    std::vector<Uint32> expected(40);
    for (Uint32 n = 0; n < 40; ++n)
        expected[n] = n;
    EXPECT_EQ(Chain(*g), expected);
}

TEST(History, TrimKeepsTheNewestFortyDroppingOneOldestPerAppend)
{
    HistoryPtr g(HistoryCreate());
    ASSERT_NE(g, nullptr);
    std::vector<graph_list_entry *> appended;
    for (int n = 0; n < 40; ++n)
        appended.push_back(AppendAndTrim(g.get()));

    // The 41st: numbered 40, counted 41 until the trim, then the oldest goes.
    graph_list_entry *e41 = HistoryAppend(g.get());
    ASSERT_NE(e41, nullptr);
    EXPECT_EQ(e41->i_number, 40u);
    EXPECT_EQ(g->i_n_entries, 41u);
    HistoryTrim(g.get());
    EXPECT_EQ(g->i_n_entries, 40u);
    EXPECT_EQ(g->glep_head, appended[1]) << "head advanced by exactly one";
    EXPECT_EQ(g->glep_tail, e41);

    // A second trim with 40 entries drops nothing.
    HistoryTrim(g.get());
    EXPECT_EQ(g->i_n_entries, 40u);
    EXPECT_EQ(g->glep_head, appended[1]);

    // Up to 45 appends: entries 6 to 45 remain, numbered 5 to 39 and then 40 five times.
    for (int n = 41; n < 45; ++n)
        AppendAndTrim(g.get());
    std::vector<Uint32> expected;
    for (Uint32 n = 5; n < 40; ++n)
        expected.push_back(n);
    expected.insert(expected.end(), 5, 40u);
    EXPECT_EQ(Chain(*g), expected);
}

TEST(History, TrimOfTheOnlyEntryClearsHeadAndTail)
{
    // Only reachable with a count above the chain; the trim must still leave no dangling tail.
    HistoryPtr g(HistoryCreate());
    ASSERT_NE(g, nullptr);
    ASSERT_NE(HistoryAppend(g.get()), nullptr);
    g->i_n_entries = 41;
    HistoryTrim(g.get());
    EXPECT_EQ(g->glep_head, nullptr);
    EXPECT_EQ(g->glep_tail, nullptr);
    EXPECT_EQ(g->i_n_entries, 40u);
    g->i_n_entries = 0;
}

TEST(History, EmptyLeavesAReusableHeader)
{
    struct Case {
        int entries;
    };
    for (const Case c : {Case{0}, Case{1}, Case{2}, Case{40}, Case{45}}) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries before emptying");
        HistoryPtr g(HistoryCreate());
        ASSERT_NE(g, nullptr);
        for (int n = 0; n < c.entries; ++n)
            AppendAndTrim(g.get());
        HistoryEmpty(g.get());
        EXPECT_EQ(g->glep_head, nullptr);
        EXPECT_EQ(g->glep_tail, nullptr);
        EXPECT_EQ(g->i_n_entries, 0u);

        // The next playback counts from 0 again.
        graph_list_entry *e = AppendAndTrim(g.get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->i_number, 0u);
        EXPECT_EQ(g->glep_head, e);
        EXPECT_EQ(g->glep_tail, e);
        EXPECT_EQ(g->i_n_entries, 1u);
    }
}

// A history that was never created (start-up failed before it) is accepted by playback stop's
// emptying and shut-down's freeing: both return without touching memory, and the process
// goes on to its normal end.
TEST(History, EmptyAndFreeAcceptNoHistory)
{
    EXPECT_EXIT(
        {
            HistoryEmpty(nullptr);
            HistoryFree(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
