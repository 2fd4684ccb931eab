/*
 * Matches conversations to contacts. The constructor indexes each conversation by contact id and
 * by the keys of its non-empty address. Visit is then fed the contacts one at a time and keeps,
 * for each conversation, the first contact found by id and the first found by number. AnswerOf
 * picks between the two.
 */
#include "app/data/sms_contact_match.h"

#include <utility>

#include "app/data/sms_record.h"

ContactWalk WalkOver(const std::vector<ContactRecord>& contacts) {
  // The walk holds the vector by reference, so the vector must outlive it.
  return [&contacts](const std::function<bool(const ContactRecord&)>& visit) {
    for (const ContactRecord& contact : contacts)
      if (!visit(contact)) return;
  };
}

SmsContactMatcher::SmsContactMatcher(std::vector<SmsThreadAddress> threads) {
  threads_.reserve(threads.size());
  by_contact_id_.reserve(threads.size());
  for (size_t i = 0; i < threads.size(); ++i) {
    Thread thread;
    thread.address = std::move(threads[i]);
    by_contact_id_.emplace(thread.address.contact_id, i);
    // A conversation with an empty address gets no keys and can only be answered by contact id.
    if (!thread.address.address.empty())
      for (std::u16string& key : SmsAddressKeys(thread.address.address)) by_key_.emplace(std::move(key), i);
    threads_.push_back(std::move(thread));
  }
}

void SmsContactMatcher::Visit(const ContactRecord& contact) {
  // Places count from 0 in visit order, whether or not the contact matches anything.
  const size_t place = visited_++;
  const auto ids = by_contact_id_.equal_range(contact.id);
  for (auto it = ids.first; it != ids.second; ++it) {
    Thread& thread = threads_[it->second];
    // id_known is set by any contact with the id, named or not, while by_id waits for the first
    // named one.
    if (contact.id != 0) thread.id_known = true;
    if (!thread.by_id && !contact.name.empty()) thread.by_id = Answer{place, contact.name};
  }
  if (by_key_.empty()) return;
  for (const ContactFieldEntry& phone : contact.phones) {
    PhoneNumberKey(phone.value, key_);
    const auto holders = by_key_.equal_range(key_);
    for (auto it = holders.first; it != holders.second; ++it) {
      Thread& thread = threads_[it->second];
      if (!thread.by_number) thread.by_number = Answer{place, contact.name};
    }
  }
}

std::optional<SmsContactMatcher::Answer> SmsContactMatcher::AnswerOf(size_t i) const {
  const Thread& thread = threads_.at(i);
  // An unknown id with an address falls back to the number match; otherwise the id match stands,
  // even when it is empty.
  if (!thread.id_known && !thread.address.address.empty()) return thread.by_number;
  return thread.by_id;
}
