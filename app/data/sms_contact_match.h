// Which contact's name a conversation takes when the SMS manager puts the
// contacts' names in place of the numbers (CSmsMgr::SyncSmsContact). The
// rule, over the contacts in their order:
//   - a conversation whose contact id no contact has (0 never matches) and
//     whose address is not empty takes the first contact with a number
//     that matches the address (SmsAddressMatches: stripped, ASCII case
//     ignored, the address also without its first three characters when
//     it holds "+86");
//   - any other conversation takes the first contact with the
//     conversation's contact id and a name.
// The first contact found is the answer even when its name is empty (the
// conversation then keeps its address).
//
// The conversations are indexed (by contact id, and by the keys of their
// addresses), and the contacts are then visited once, in their order, where
// they are (the contact manager's records, under its lock): each contact
// costs a lookup for its id and one for each of its numbers, and nothing of
// it is kept but the name of a conversation it answers first. Matching n
// conversations against m contacts is linear in n and the contacts'
// numbers, and copies no contact.
//
// Threading: a plain value; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/contact_record.h"

// What the match reads of a conversation, and its thread id (which the
// answers are given back by).
struct SmsThreadAddress {
  int32_t contact_id = 0;
  std::u16string address;
  int32_t thread_id = 0;
};

// Walks contacts in their list's order, calling its argument with each
// until that returns false.
using ContactWalk = std::function<void(const std::function<bool(const ContactRecord&)>& visit)>;
// A walk over the contacts of a vector.
ContactWalk WalkOver(const std::vector<ContactRecord>& contacts);

class SmsContactMatcher {
 public:
  explicit SmsContactMatcher(std::vector<SmsThreadAddress> threads);

  // The next contact of the list.
  void Visit(const ContactRecord& contact);
  size_t ContactsVisited() const { return visited_; }

  // Once every contact was visited, conversation `i` (in the order given):
  // the place in the walk of the contact that answers it, and that
  // contact's name; none when no contact answers.
  struct Answer {
    size_t contact = 0;
    std::u16string name;
  };
  std::optional<Answer> AnswerOf(size_t i) const;
  // The thread id of conversation `i`: its answer goes to the conversation
  // of that id, wherever it is in the list by then (or nowhere, once gone).
  int32_t ThreadIdOf(size_t i) const { return threads_.at(i).address.thread_id; }
  size_t Threads() const { return threads_.size(); }

 private:
  struct Thread {
    SmsThreadAddress address;
    bool id_known = false;              // some contact has its (non-zero) contact id
    std::optional<Answer> by_number;    // the first contact with a number of its address
    std::optional<Answer> by_id;        // the first named contact with its contact id
  };

  std::vector<Thread> threads_;
  std::unordered_multimap<int32_t, size_t> by_contact_id_;    // contact id -> its conversations
  std::unordered_multimap<std::u16string, size_t> by_key_;    // address key -> its conversations
  size_t visited_ = 0;
  std::u16string key_;  // the key of the number at hand (its memory reused)
};
