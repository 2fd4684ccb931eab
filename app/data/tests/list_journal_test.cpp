// The journal of a list's changes while a new list is on its way: what a
// ticket gets back, each id once in the order of its last change, and only
// what changed since it was opened.
#include "app/data/list_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Journal = ListJournal<int, std::string>;
using Changes = Journal::Changes;

TEST(ListJournalTest, EachIdOnceInTheOrderOfItsLastChange) {
  Journal journal;
  journal.Record(1, "before any list: not kept");
  EXPECT_FALSE(journal.Recording());
  const Journal::Ticket ticket = journal.Open();
  EXPECT_TRUE(journal.Recording());
  journal.Record(1, "a");
  journal.Record(2, "b");
  journal.Record(1, "c");
  journal.Record(3, "d");
  journal.Record(2, "e");
  EXPECT_EQ(journal.Close(ticket), (Changes{{1, "c"}, {3, "d"}, {2, "e"}}));
  EXPECT_FALSE(journal.Recording());
  EXPECT_TRUE(journal.Close(ticket).empty()) << "a ticket closes once";
  journal.Record(4, "after the list: not kept");
  EXPECT_TRUE(journal.Close(journal.Open()).empty());
}

// Two lists on their way at once: each gets what changed since it was asked.
TEST(ListJournalTest, OverlappingTicketsEachGetTheChangesSinceTheirOwnStart) {
  Journal journal;
  const Journal::Ticket first = journal.Open();
  journal.Record(1, "a");
  journal.Record(2, "b");
  const Journal::Ticket second = journal.Open();
  journal.Record(1, "c");
  EXPECT_EQ(journal.Close(second), (Changes{{1, "c"}}));
  journal.Record(3, "d");
  EXPECT_EQ(journal.Close(first), (Changes{{2, "b"}, {1, "c"}, {3, "d"}}));
  EXPECT_FALSE(journal.Recording());
}

// The ticket travels as the list command's parameter: a reply that names an
// open ticket gets it; one that names none (a reply nobody asked through
// Open, or a parameter of some other kind) gets a ticket of its own then; a
// failed command gives its ticket back.
TEST(ListJournalTest, ParametersNameTheirTicketsOrNone) {
  Journal journal;
  const Journal::Ticket asked = journal.Open();
  const std::u16string param = Journal::ParamOf(asked);
  EXPECT_EQ(journal.Adopt(param), asked);
  const std::vector<std::u16string> others = {u"", u"1", u"list ticket x", Journal::ParamOf(asked + 100),
                                              u"list ticket 99999999999999999999"};
  for (const std::u16string& other : others) {
    const Journal::Ticket own = journal.Adopt(other);
    EXPECT_NE(own, asked);
    journal.Record(7, "x");
    EXPECT_EQ(journal.Close(own), (Changes{{7, "x"}}));
  }
  journal.Drop(u"1");  // names no ticket: the one asked stays open
  EXPECT_TRUE(journal.Recording());
  journal.Drop(param);
  EXPECT_FALSE(journal.Recording());
  EXPECT_TRUE(journal.Close(asked).empty());
}

}  // namespace
