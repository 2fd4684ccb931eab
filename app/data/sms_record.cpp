/*
 * Builds a conversation's summary from its messages and the number rules that match a
 * conversation's address against a contact's numbers. Summarise puts the messages oldest first and
 * copies the newest one's fields into the conversation. PhoneNumberKey drops spaces and "-" and
 * lowers ASCII letters. SmsAddressKeys and SmsAddressMatches compare a contact number's key with
 * those of the address, for example "+86 12-34" giving "+861234" and "1234".
 */
#include "app/data/sms_record.h"

#include <algorithm>

namespace {

// Only A to Z are folded; every other character, ASCII or not, is kept as it is.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

void SmsThreadRecord::Summarise() {
  // Mostly in order already (a deletion keeps the order): then no sort and
  // no sort's buffer, which holds as many messages again.
  if (!std::is_sorted(messages.begin(), messages.end(), CompareSmsByDate))
    std::stable_sort(messages.begin(), messages.end(), CompareSmsByDate);
  message_count = static_cast<int32_t>(messages.size());
  // With no messages the count becomes 0, but the summary fields keep whatever they held.
  if (messages.empty()) return;
  const SmsRecord& newest = messages.back();
  last_date = newest.date;
  last_read = newest.read;
  snippet = newest.body;
  last_message_id = newest.id;
  address = newest.address;
  // A contact id already set is kept, so the first non-zero one seen stays.
  if (contact_id == 0) contact_id = newest.contact_id;
}

void SmsThreadRecord::SetAddress(const std::u16string& name) {
  // An empty name changes nothing, so neither the messages nor the conversation lose their
  // address.
  if (name.empty()) return;
  for (SmsRecord& message : messages) message.address = name;
  address = name;
}

std::u16string NormaliseSmsBody(const std::u16string& body) {
  std::u16string out;
  out.reserve(body.size());
  for (char16_t c : body)
    if (c != u'\r') out += c;
  return out;
}

std::u16string StripPhoneNumber(const std::u16string& number) {
  std::u16string out;
  for (char16_t c : number)
    if (c != u' ' && c != u'-') out += c;
  return out;
}

std::u16string PhoneNumberKey(const std::u16string& number) {
  std::u16string key;
  PhoneNumberKey(number, key);
  return key;
}

void PhoneNumberKey(const std::u16string& number, std::u16string& key) {
  // Cleared first, so a reused buffer holds this number's key alone.
  key.clear();
  for (char16_t c : number)
    if (c != u' ' && c != u'-') key += FoldAscii(c);
}

std::vector<std::u16string> SmsAddressKeys(const std::u16string& address) {
  std::vector<std::u16string> keys{PhoneNumberKey(address)};
  // "+86" holds no letter: found in the key exactly when in the stripped address.
  if (keys[0].find(u"+86") != std::u16string::npos) keys.push_back(keys[0].substr(3));
  return keys;
}

bool SmsAddressMatches(const std::u16string& contact_number, const std::u16string& address) {
  const std::u16string number = PhoneNumberKey(contact_number);
  for (const std::u16string& key : SmsAddressKeys(address))
    if (key == number) return true;
  return false;
}

bool CompareSmsByDate(const SmsRecord& a, const SmsRecord& b) { return a.date < b.date; }

bool CompareThreadsByDate(const SmsThreadRecord& a, const SmsThreadRecord& b) { return a.last_date > b.last_date; }
