// ListJournal: what a manager changed in its list while a new list was on
// its way, so that the new list takes those changes in before it is swapped
// in.
//
// A manager reads a list reply off its data lock and then swaps the new
// list in. A reply handled meanwhile on another thread (a contact added,
// edited or deleted, a conversation deleted, ...) changes the list that is
// about to be replaced; the phone may have made its list before that
// change. So from the moment a list is asked of the phone (Open: a ticket,
// sent as the list command's parameter) until its reply is swapped in
// (Close), every change the manager makes to its list is recorded under the
// record's id (Record), a later change of an id replacing the earlier one.
// Close hands out the changes made since the ticket was opened, each id
// once, in the order of their last change, for the new list to take in
// under the data lock, before the swap. A change is what the record is now
// (its details, or gone): one the phone's list holds already is taken in
// again and changes nothing.
//
// A list reply that carries no open ticket (nobody asked for it through
// Open) gets one when its read begins (Adopt): its read at least is covered.
// A list command that fails gives its ticket back (Drop).
//
// Costs: a change recorded costs a lookup of its id; Close costs the changes
// recorded since its ticket was opened. Nothing is recorded while no ticket
// is open, and the journal is emptied when the last one is closed.
//
// Threading: none of its own; its manager uses it under its data lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename Id, typename Change, typename Hash = std::hash<Id>>
class ListJournal {
 public:
  using Ticket = uint64_t;
  using Changes = std::vector<std::pair<Id, Change>>;

  // A list is asked for: changes are recorded until its ticket is closed.
  Ticket Open() {
    const Ticket ticket = next_ticket_++;
    open_.emplace(ticket, NextSeq());
    return ticket;
  }
  // The list command's parameter that names the ticket.
  static std::u16string ParamOf(Ticket ticket) {
    const std::string digits = std::to_string(ticket);
    return kPrefix + std::u16string(digits.begin(), digits.end());
  }
  // The open ticket a list reply's parameter names, or, when it names none,
  // a ticket opened now.
  Ticket Adopt(const std::u16string& param) {
    const std::optional<Ticket> ticket = TicketOf(param);
    return ticket ? *ticket : Open();
  }
  // A list command that failed: its ticket, when it names an open one, is
  // closed and its changes dropped.
  void Drop(const std::u16string& param) {
    if (const std::optional<Ticket> ticket = TicketOf(param)) Close(*ticket);
  }

  bool Recording() const { return !open_.empty(); }
  // The record of `id` changed (`change` says how); nothing while no ticket
  // is open.
  void Record(const Id& id, Change change) {
    if (open_.empty()) return;
    const uint64_t seq = NextSeq();
    const auto last = last_.try_emplace(id, seq);
    if (!last.second) {
      entries_[last.first->second - first_seq_].change.reset();  // replaced by this one
      last.first->second = seq;
    }
    entries_.push_back(Entry{id, std::move(change)});
  }
  // The changes recorded since `ticket` was opened, each id's last, in the
  // order they were made; the ticket is closed. None for a ticket not open.
  Changes Close(Ticket ticket) {
    Changes changes;
    const auto it = open_.find(ticket);
    if (it == open_.end()) return changes;
    const uint64_t from = it->second;
    open_.erase(it);
    const bool last_ticket = open_.empty();
    for (size_t i = static_cast<size_t>(from - first_seq_); i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (!entry.change) continue;
      changes.emplace_back(entry.id, last_ticket ? std::move(*entry.change) : *entry.change);
    }
    if (last_ticket) {
      first_seq_ = NextSeq();
      entries_.clear();
      last_.clear();
    }
    return changes;
  }

 private:
  static constexpr const char16_t* kPrefix = u"list ticket ";

  struct Entry {
    Id id;
    std::optional<Change> change;  // none once a later change of the id was recorded
  };

  uint64_t NextSeq() const { return first_seq_ + entries_.size(); }
  std::optional<Ticket> TicketOf(const std::u16string& param) const {
    const std::u16string prefix(kPrefix);
    if (param.size() <= prefix.size() || param.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    Ticket ticket = 0;
    for (size_t i = prefix.size(); i < param.size(); ++i) {
      if (param[i] < u'0' || param[i] > u'9' || ticket > (UINT64_MAX - 9) / 10) return std::nullopt;
      ticket = ticket * 10 + static_cast<Ticket>(param[i] - u'0');
    }
    if (open_.count(ticket) == 0) return std::nullopt;
    return ticket;
  }

  std::deque<Entry> entries_;               // the changes since first_seq_, in order
  uint64_t first_seq_ = 0;                  // the number of entries_[0]
  std::unordered_map<Id, uint64_t, Hash> last_;  // id -> the number of its last change
  std::unordered_map<Ticket, uint64_t> open_;    // ticket -> the number of the first change after it
  Ticket next_ticket_ = 1;
};
