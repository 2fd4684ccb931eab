// How the SMS manager's work grows over a run of deletions, counted rather
// than timed: the conversations its reply handler reaches (through its
// index or by walking the list) and the heap allocations it makes while it
// takes the phone's answers to deleting every conversation, whole or a
// message at a time, one reply each as the socket threads bring them.
// Taking a conversation or a message out must cost a bounded number of
// steps whatever the length of the list: a walk over the conversations for
// each (a search for the message or the conversation, a count summed over
// them) reached every one left, and a list indexed again after each
// deletion allocated once per conversation left, some n * n / 2 times for
// the run.
//
// This program replaces the global operator new to count (hence a program
// of its own); only the test's own thread counts, and only while it says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/agent/buffer_t.h"
#include "app/data/sms_mgr.h"
#include "app/data/tests/data_test_support.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_reader.h"

namespace {

thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The forms the library calls without exceptions (a stable sort's buffer)
// and the array forms take the same heap, so every delete meets its new.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class HandFedSms : public CSmsMgr {
 public:
  using CSmsMgr::OnReply;
};

// Message ids apart from the conversations' ids (a message of conversation
// t is kMessageIds * m + t), so that neither is taken for the other.
constexpr int kMessageIds = 100000;

// `count` conversations of `messages` messages each, in no order of time.
std::u16string ListOf(int count, int messages) {
  std::string s = "<response result=\"1\">";
  for (int t = 1; t <= count; ++t) {
    for (int m = 1; m <= messages; ++m)
      s += "<sms thread=\"" + std::to_string(t) + "\" contact=\"0\" type=\"1\" id=\"" +
           std::to_string(kMessageIds * m + t) + "\" addr=\"10086\" date=\"" +
           std::to_string(1000000LL + (t * 7919LL) % count * 1000 + m) + "\" read=\"1\" body=\"b\"/>";
  }
  return AnsiToWString(s + "</response>");
}

// What the reply handler does taking the answers to deleting every one of
// `count` conversations (in an order of their own), each whole or each of
// its messages one by one.
struct DeletionRun {
  size_t deletions = 0;
  size_t allocations = 0;
  int64_t visited = 0;  // conversations reached
  bool all_gone = false;
};

DeletionRun DeleteAll(int count, bool by_message) {
  constexpr int kMessagesEach = 2;
  DeletionRun run;
  HandFedSms sms;
  const CBufferT<unsigned char> raw(1);
  {
    CXmlReader list(ListOf(count, kMessagesEach));
    list.FindElement(u"response");
    list.IntoElement();
    sms.OnReply(u"sms_list", u"", list, raw);
  }
  // The answer to a deletion carries nothing but its result; its parameter
  // names what was deleted (a message's with its conversation's id).
  CXmlReader answer(u"<response result=\"1\"/>");
  answer.FindElement(u"response");
  answer.IntoElement();
  std::vector<std::u16string> params;
  for (int i = 0; i < count; ++i) {
    const int32_t thread = static_cast<int32_t>(1 + (i * 7919LL) % count);
    if (!by_message) {
      params.push_back(DecimalText(thread));
      continue;
    }
    for (int m = 1; m <= kMessagesEach; ++m)
      params.push_back(DecimalText(kMessageIds * m + thread) + u" " + DecimalText(thread));
  }
  const char16_t* command = by_message ? u"sms_del" : u"sms_del_thread";
  (void)message_sink::Take();
  const int64_t visited = sms.RecordsVisited();
  t_allocations = 0;
  t_counting = true;
  for (const std::u16string& param : params) sms.OnReply(command, param, answer, raw);
  t_counting = false;
  run.deletions = params.size();
  run.allocations = t_allocations;
  run.visited = sms.RecordsVisited() - visited;
  run.all_gone = sms.GetThreadIds().empty() && sms.GetCount() == 0;
  (void)message_sink::Take();
  return run;
}

TEST(SmsMgrSteps, ARunOfDeletionsCostsBoundedStepsEach) {
  data_test::PrivateFolders folders;
  for (bool by_message : {false, true}) {
    for (int count : {500, 5000}) {
      SCOPED_TRACE(std::string(by_message ? "messages" : "conversations") + " of " + std::to_string(count));
      const DeletionRun run = DeleteAll(count, by_message);
      const int64_t deletions = static_cast<int64_t>(run.deletions);
      EXPECT_TRUE(run.all_gone);
      // The conversation found (and taken out with its last message), and nothing else.
      EXPECT_LE(run.visited, 2 * deletions) << run.visited / deletions << " conversations reached a deletion";
      // The posts' own bookkeeping aside, nothing is allocated per conversation left.
      EXPECT_LE(run.allocations, run.deletions * 4) << run.allocations / run.deletions << " allocations a deletion";
    }
  }
}

}  // namespace
