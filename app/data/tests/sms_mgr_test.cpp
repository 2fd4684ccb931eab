// The SMS manager against a stand-in agent on loopback (the list, counts,
// deletions, mark read, the name match) and its helpers as tables.
#include "app/data/sms_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "app/data/bench/hand_reply.h"
#include "app/data/contact_mgr.h"
#include "app/data/sms_utility.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "foundation/base/code_page.h"
#include "foundation/base/crc32.h"

namespace {

using data_test::AgentAnswer;
using Posted = std::vector<std::pair<uintptr_t, intptr_t>>;

// Thread 7: two messages from +86 138..., the later one unread; thread 9:
// one message of contact 5; a draft (type 3) of thread 11.
const char kList[] =
    "<sms thread=\"7\" contact=\"0\" type=\"1\" id=\"70\" addr=\"+86 138-0000-0001\" date=\"1000000\" read=\"1\" "
    "body=\"first\" errcode=\"0\"/>"
    "<sms thread=\"9\" contact=\"5\" type=\"1\" id=\"90\" addr=\"10086\" date=\"1500999\" read=\"1\" body=\"a&#13;&#10;b\" "
    "errcode=\"\"/>"
    "<sms thread=\"11\" contact=\"0\" type=\"3\" id=\"110\" addr=\"555\" date=\"9000000\" read=\"0\" body=\"draft\"/>"
    "<sms thread=\"7\" contact=\"0\" type=\"2\" id=\"71\" addr=\"+86 138-0000-0001\" date=\"2000000\" read=\"0\" "
    "body=\"second\" errcode=\"0\"/>";

ContactRecord Contact(int32_t id, const char16_t* name, std::vector<const char16_t*> numbers) {
  ContactRecord contact;
  contact.id = id;
  contact.name = name;
  for (const char16_t* number : numbers) {
    ContactFieldEntry entry;
    entry.value = number;
    contact.phones.push_back(entry);
  }
  return contact;
}

class SmsMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { message_sink::Take(); }
  void TearDown() override { CSocketThreadMgr::Instance()->StopFor(&sms_); }
  void Load(const std::string& payload = kList) {
    posts_.Clear();
    agent_.Reply("sms_list", payload);
    sms_.RefreshSmsList();
    ASSERT_TRUE(posts_.WaitFor(msg::kSmsBusy, 0));
    ASSERT_TRUE(posts_.WaitForMessage(msg::kSmsCount));
  }

  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
  CSmsMgr sms_;
};

TEST_F(SmsMgrTest, ConversationsNewestFirstWithTheirSummary) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const std::vector<SmsThreadRecord> threads = sms_.GetThreadList();
  ASSERT_EQ(threads.size(), 2u);  // the draft's conversation is not listed
  EXPECT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{7, 9}));  // in the list's order
  const SmsThreadRecord& first = threads[0];
  EXPECT_EQ(first.thread_id, 7);
  EXPECT_EQ(first.message_count, 2);
  EXPECT_EQ(first.last_date, 2000);
  EXPECT_EQ(first.last_message_id, 71);
  EXPECT_EQ(first.last_read, 0);
  EXPECT_EQ(first.snippet, u"second");
  EXPECT_EQ(first.messages[0].id, 70);
  EXPECT_EQ(threads[1].messages[0].body, u"a\nb");  // the lines stay apart
  EXPECT_EQ(threads[1].last_date, 1500);
  EXPECT_EQ(threads[1].contact_id, 5);
  EXPECT_EQ(sms_.GetCount(), 3);
  // The summaries: each conversation as listed, without its messages.
  const std::vector<SmsThreadRecord> summaries = sms_.GetThreadSummaries();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].thread_id, 7);
  EXPECT_EQ(summaries[0].snippet, u"second");
  EXPECT_EQ(summaries[0].message_count, 2);
  EXPECT_TRUE(summaries[0].messages.empty());
  const std::optional<SmsThreadRecord> summary = sms_.FindSummaryById(9);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->address, threads[1].address);
  EXPECT_EQ(summary->last_date, 1500);
  EXPECT_TRUE(summary->messages.empty());
  EXPECT_FALSE(sms_.FindSummaryById(8).has_value());
  EXPECT_EQ(posts_.Of(msg::kSmsBusy), (Posted{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kSmsListLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kSmsContactListsLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kSmsCount), (Posted{{3, 0}}));
  // Loaded: a load sends nothing.
  sms_.LoadSmsList();
  EXPECT_EQ(agent_.Count("sms_list"), 1);
}

// Conversations are found by id whatever order the reply gave them in
// (the list is sorted newest first after the reply).
TEST_F(SmsMgrTest, ConversationsAreFoundByIdAfterTheSort) {
  ASSERT_NO_FATAL_FAILURE(Load(
      "<sms thread=\"5\" contact=\"0\" type=\"1\" id=\"50\" addr=\"1\" date=\"1000\" read=\"0\" body=\"old\"/>"
      "<sms thread=\"6\" contact=\"0\" type=\"1\" id=\"60\" addr=\"2\" date=\"9000\" read=\"0\" body=\"new\"/>"
      "<sms thread=\"4\" contact=\"0\" type=\"1\" id=\"40\" addr=\"3\" date=\"5000\" read=\"0\" body=\"mid\"/>"));
  EXPECT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{6, 4, 5}));
  for (int32_t id : {4, 5, 6}) {
    std::optional<SmsThreadRecord> thread = sms_.FindRecordById(id);
    ASSERT_TRUE(thread.has_value()) << id;
    EXPECT_EQ(thread->thread_id, id);
  }
  agent_.Reply("sms_read", "");
  sms_.MarkRead(5, 50);
  EXPECT_EQ(sms_.FindRecordById(5)->last_read, 1);
  EXPECT_EQ(sms_.FindRecordById(6)->last_read, 0);
  EXPECT_FALSE(sms_.FindRecordById(7).has_value());
}

// A long conversation read a part at a time, from the newest back: the
// messages just older than one given, wherever the hint points.
TEST_F(SmsMgrTest, ALongConversationIsReadAPartAtATime) {
  std::string list;
  for (int i = 1; i <= 10; ++i)
    list += "<sms thread=\"4\" contact=\"0\" type=\"1\" id=\"" + std::to_string(100 + i) + "\" addr=\"1\" date=\"" +
            std::to_string(i * 1000) + "\" read=\"1\" body=\"m" + std::to_string(i) + "\"/>";
  ASSERT_NO_FATAL_FAILURE(Load(list));
  const auto ids = [](const SmsMessageRange& range) {
    std::vector<int32_t> out;
    for (const SmsRecord& m : range.messages) out.push_back(m.id);
    return out;
  };
  const struct {
    const char* label;
    int32_t before;
    size_t count, hint;
    std::vector<int32_t> expected;
    size_t first;
  } cases[] = {
      {"the newest", 0, 3, SIZE_MAX, {108, 109, 110}, 7},
      {"all of them", 0, 50, SIZE_MAX, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, 0},
      {"before one, hint right", 108, 3, 7, {105, 106, 107}, 4},
      {"before one, hint wrong", 108, 3, 2, {105, 106, 107}, 4},
      {"before one, no hint", 103, 5, SIZE_MAX, {101, 102}, 0},
      {"before the oldest", 101, 5, 0, {}, 0},
  };
  for (const auto& c : cases) {
    const std::optional<SmsMessageRange> range = sms_.GetMessagesBefore(4, c.before, c.count, c.hint);
    ASSERT_TRUE(range.has_value()) << c.label;
    EXPECT_EQ(ids(*range), c.expected) << c.label;
    EXPECT_EQ(range->first, c.first) << c.label;
  }
  EXPECT_FALSE(sms_.GetMessagesBefore(4, 100, 3).has_value()) << "a message the conversation lacks";
  EXPECT_FALSE(sms_.GetMessagesBefore(5, 0, 3).has_value()) << "a conversation the phone lacks";
  EXPECT_EQ(sms_.GetMessagesBefore(4, 107, 1)->messages[0].body, u"m6");
}

TEST_F(SmsMgrTest, OnlyDraftsGiveAnEmptyListThatStillPosts) {
  ASSERT_NO_FATAL_FAILURE(Load("<sms thread=\"1\" type=\"3\" id=\"1\" date=\"5\"/>"));
  EXPECT_TRUE(sms_.GetThreadList().empty());
  EXPECT_EQ(posts_.Of(msg::kSmsCount), (Posted{{0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kSmsContactListsLoaded).size(), 1u);
}

TEST_F(SmsMgrTest, EqualDatesKeepReplyOrder) {
  ASSERT_NO_FATAL_FAILURE(Load("<sms thread=\"1\" type=\"1\" id=\"1\" date=\"5000\" body=\"x\"/>"
                               "<sms thread=\"1\" type=\"1\" id=\"2\" date=\"5000\" body=\"y\"/>"
                               "<sms thread=\"2\" type=\"1\" id=\"3\" date=\"5000\" body=\"z\"/>"));
  const std::vector<SmsThreadRecord> threads = sms_.GetThreadList();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].thread_id, 1);
  EXPECT_EQ(threads[0].snippet, u"y");
}

TEST_F(SmsMgrTest, DeleteMessagesAndConversations) {
  ASSERT_NO_FATAL_FAILURE(Load());
  posts_.Clear();
  sms_.DeleteSms(7, 71);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsMessageRemoved, 71));
  EXPECT_NE(agent_.Requests("sms_del").at(0).find("id=\"71\" thread=\"7\""), std::string::npos);
  EXPECT_EQ(sms_.FindRecordById(7)->snippet, u"first");
  EXPECT_EQ(posts_.Of(msg::kSmsCount), (Posted{{2, 0}}));
  // The last message of a conversation takes the conversation with it.
  posts_.Clear();
  sms_.DeleteSms(7, 70);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsThreadRemoved, 7));
  EXPECT_TRUE(posts_.Of(msg::kSmsMessageRemoved).empty());
  EXPECT_FALSE(sms_.FindRecordById(7).has_value());
  // An unknown message still answers 1270.
  sms_.DeleteSms(7, 555);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsMessageRemoved, 555));
  posts_.Clear();
  sms_.DeleteThread(9);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsThreadRemoved, 9));
  EXPECT_TRUE(sms_.GetThreadList().empty());
  EXPECT_EQ(posts_.Of(msg::kSmsCount), (Posted{{0, 0}}));
}

// The reply handler fed by hand, as the transport feeds it one reply at a
// time: what a run of deletions leaves and tells, in order.
class HandFedSms : public CSmsMgr {
 public:
  using CSmsMgr::OnReply;
  void Hand(const char16_t* command, int32_t id, const std::string& body = "") {
    bench_data::HandReply(*this, command, AnsiToWString("<response result=\"1\">" + body + "</response>"),
                          DecimalText(id));
  }
};

TEST(SmsMgrDeletions, ARunOfDeletionsKeepsTheOrderCountsAndPosts) {
  data_test::PrivateFolders folders;
  data_test::Posts posts;
  posts.Clear();
  HandFedSms sms;
  // Newest first: 3 (9000), 5 (7000), 1 (6000), 4 (5000), 2 (2000); nine messages.
  const auto m = [](int thread, int id, int date) {
    return "<sms thread=\"" + std::to_string(thread) + "\" contact=\"0\" type=\"1\" id=\"" + std::to_string(id) +
           "\" addr=\"10" + std::to_string(thread) + "\" date=\"" + std::to_string(date) + "000\" read=\"1\" body=\"b" +
           std::to_string(id) + "\"/>";
  };
  sms.Hand(u"sms_list", 0,
           m(1, 11, 1) + m(2, 21, 2) + m(3, 31, 3) + m(3, 32, 4) + m(4, 41, 5) + m(1, 12, 6) + m(5, 51, 7) +
               m(5, 52, 0) + m(3, 33, 9));
  ASSERT_EQ(sms.GetThreadIds(), (std::vector<int32_t>{3, 5, 1, 4, 2}));
  ASSERT_EQ(sms.GetCount(), 9);
  posts.Clear();
  const struct Step {
    const char16_t* command;
    int32_t id;
    uint32_t told;     // 1269 or 1270
    uintptr_t told_id;  // with this id
    int32_t count;     // the 1233 after it
    std::vector<int32_t> left;
  } steps[] = {
      {u"sms_del_thread", 5, msg::kSmsThreadRemoved, 5, 7, {3, 1, 4, 2}},
      {u"sms_del_thread", 99, msg::kSmsThreadRemoved, 99, 7, {3, 1, 4, 2}},  // none such: told all the same
      {u"sms_del", 32, msg::kSmsMessageRemoved, 32, 6, {3, 1, 4, 2}},
      {u"sms_del", 41, msg::kSmsThreadRemoved, 4, 5, {3, 1, 2}},  // its only message: the conversation goes
      {u"sms_del_thread", 3, msg::kSmsThreadRemoved, 3, 3, {1, 2}},
      {u"sms_del_thread", 3, msg::kSmsThreadRemoved, 3, 3, {1, 2}},  // gone already
      {u"sms_del", 555, msg::kSmsMessageRemoved, 555, 3, {1, 2}},
      {u"sms_del", 12, msg::kSmsMessageRemoved, 12, 2, {1, 2}},  // the newest: the summary from the one left
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    sms.Hand(step.command, step.id);
    std::vector<std::pair<uint32_t, uintptr_t>> seen;
    for (const PostedMessage& p : posts.All()) seen.emplace_back(p.message, p.wParam);
    posts.Clear();
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uintptr_t>>{
                        {step.told, step.told_id}, {msg::kSmsCount, static_cast<uintptr_t>(step.count)}}));
    EXPECT_EQ(sms.GetThreadIds(), step.left);
    EXPECT_EQ(sms.GetCount(), step.count);
  }
  for (int32_t gone : {3, 4, 5}) EXPECT_FALSE(sms.FindRecordById(gone).has_value()) << gone;
  const std::optional<SmsThreadRecord> one = sms.FindSummaryById(1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->message_count, 1);
  EXPECT_EQ(one->last_message_id, 11);
  EXPECT_EQ(one->snippet, u"b11");
  EXPECT_EQ(one->last_date, 1);
  const std::vector<SmsThreadRecord> summaries = sms.GetThreadSummaries();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[1].thread_id, 2);
  EXPECT_EQ(sms.GetMessagesBefore(2, 0, 5)->messages.at(0).id, 21);

  // The phone's own count stands until the next change, which counts the
  // conversations' messages again.
  sms.Hand(u"sms_count", 0, "<count value=\"42\"/>");
  EXPECT_EQ(sms.GetCount(), 42);
  posts.Clear();
  sms.Hand(u"sms_del_thread", 2);
  EXPECT_EQ(posts.Of(msg::kSmsCount), (Posted{{1, 0}}));
  EXPECT_EQ(sms.GetThreadIds(), (std::vector<int32_t>{1}));

  // A load after the deletions: every conversation found again.
  sms.Hand(u"sms_list", 0, m(7, 71, 3) + m(8, 81, 4) + m(7, 72, 5));
  EXPECT_EQ(sms.GetThreadIds(), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(sms.GetCount(), 3);
  EXPECT_EQ(sms.FindRecordById(7)->message_count, 2);
  EXPECT_FALSE(sms.FindRecordById(1).has_value());
  sms.Hand(u"sms_del_thread", 7);
  EXPECT_EQ(sms.GetThreadIds(), (std::vector<int32_t>{8}));
  EXPECT_EQ(sms.GetCount(), 1);
}

TEST_F(SmsMgrTest, MarkReadAndCount) {
  ASSERT_NO_FATAL_FAILURE(Load());
  sms_.MarkRead(99, 1);  // no such conversation: nothing sent
  sms_.MarkRead(7, 71);
  EXPECT_EQ(sms_.FindRecordById(7)->last_read, 1);
  ASSERT_TRUE(data_test::WaitUntil([&] { return agent_.Count("sms_read") == 1; }));
  EXPECT_NE(agent_.Requests("sms_read").at(0).find("<sms id=\"71\""), std::string::npos);
  posts_.Clear();
  agent_.Reply("sms_count", "<count value=\"42\"/>");
  sms_.RequestSmsCount();
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsCount, 42));
  EXPECT_EQ(sms_.GetCount(), 42);
}

// MarkRead and the lookups take the lock while replies rebuild the list.
TEST_F(SmsMgrTest, ReadersRunBesideReloads) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::atomic<bool> stop{false};
  std::atomic<int> marked{0};
  std::thread reader([&] {
    while (!stop) {
      if (marked < 20) {
        sms_.MarkRead(7, 71);
        ++marked;
      }
      (void)sms_.FindRecordById(9);
    }
  });
  for (int i = 0; i < 5; ++i) {
    ASSERT_NO_FATAL_FAILURE(Load());
  }
  stop = true;
  reader.join();
  EXPECT_EQ(sms_.GetThreadList().size(), 2u);
  EXPECT_TRUE(data_test::WaitUntil([&] { return agent_.Count("sms_read") == marked; }));
}

TEST_F(SmsMgrTest, SyncRenamesOncePerLoad) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::vector<ContactRecord> contacts = {Contact(5, u"客服", {}), Contact(6, u"Ann", {u"13800000001"})};
  sms_.SyncSmsContact(std::vector<ContactRecord>());  // no contacts: the flag stays clear, no 1272
  EXPECT_TRUE(posts_.Of(msg::kSmsContactsJoined).empty());
  sms_.SyncSmsContact(contacts);
  std::vector<SmsThreadRecord> threads = sms_.GetThreadList();
  EXPECT_EQ(threads[0].address, u"Ann");
  EXPECT_EQ(threads[0].messages[0].address, u"Ann");
  EXPECT_EQ(threads[1].address, u"客服");
  EXPECT_EQ(posts_.Of(msg::kSmsContactsJoined).size(), 1u);
  // Twice after one load: the second renames nothing.
  contacts[1].name = u"Other";
  sms_.SyncSmsContact(contacts);
  EXPECT_EQ(sms_.GetThreadList()[0].address, u"Ann");
  EXPECT_EQ(posts_.Of(msg::kSmsContactsJoined).size(), 1u);
  // After the next load it runs again.
  ASSERT_NO_FATAL_FAILURE(Load());
  sms_.SyncSmsContact(contacts);
  EXPECT_EQ(sms_.GetThreadList()[0].address, u"Other");
}

// Conversations 1, 2 and 3 (newest first) of 111, 222 and 333, the contacts
// 张三, 李四 and 王五 of those numbers; conversation 1 is deleted while the
// contacts are walked. Each conversation left takes its own contact's name.
TEST_F(SmsMgrTest, ANameMatchGivesEachConversationItsOwnNameThoughOneIsDeletedDuringTheWalk) {
  std::string list;
  for (const char* thread : {"1", "2", "3"}) {
    const std::string n = thread;
    list += "<sms thread=\"" + n + "\" contact=\"0\" type=\"1\" id=\"" + n + "0\" addr=\"" + n + n + n +
            "\" date=\"" + std::to_string(4 - std::stoi(n)) + "000000\" read=\"1\" body=\"" + n + "\"/>";
  }
  ASSERT_NO_FATAL_FAILURE(Load(list));
  ASSERT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{1, 2, 3}));
  const std::vector<ContactRecord> contacts = {Contact(1, u"张三", {u"111"}), Contact(2, u"李四", {u"222"}),
                                               Contact(3, u"王五", {u"333"})};
  bool deleted = false;
  sms_.SyncSmsContact([&](const std::function<bool(const ContactRecord&)>& visit) {
    for (const ContactRecord& contact : contacts) {
      if (!visit(contact)) return;
      if (deleted) continue;
      // The SMS lock is not held during the walk: the deletion's reply is
      // taken in meanwhile, on its socket thread.
      sms_.DeleteThread(1);
      deleted = posts_.WaitFor(msg::kSmsThreadRemoved, 1);
    }
  });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(sms_.FindSummaryById(2)->address, u"李四");
  EXPECT_EQ(sms_.FindSummaryById(3)->address, u"王五");
  EXPECT_EQ(sms_.FindRecordById(2)->messages.at(0).address, u"李四");
  EXPECT_EQ(sms_.GetRenamedThreads(),
            (std::vector<std::pair<int32_t, std::u16string>>{{2, u"李四"}, {3, u"王五"}}));
  EXPECT_EQ(posts_.Of(msg::kSmsContactsJoined).size(), 1u);
}

// A conversation deleted, a message of another deleted and a third one
// read while a list is on its way (the phone made it before those changes;
// the agent holds it back): the list swapped in keeps all three, and the
// page, told of each change and then that the list loaded, finds what it
// was told.
TEST_F(SmsMgrTest, ConversationsDeletedOrReadWhileAListComesStaySo) {
  const std::string list =
      std::string(kList) +
      "<sms thread=\"12\" contact=\"0\" type=\"1\" id=\"120\" addr=\"95555\" date=\"500000\" read=\"1\" "
      "body=\"x\"/>"
      "<sms thread=\"12\" contact=\"0\" type=\"1\" id=\"121\" addr=\"95555\" date=\"600000\" read=\"1\" "
      "body=\"y\"/>";
  ASSERT_NO_FATAL_FAILURE(Load(list));
  ASSERT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{7, 9, 12}));
  posts_.Clear();
  agent_.Hold("sms_list");
  sms_.RefreshSmsList();
  ASSERT_TRUE(agent_.WaitHeld("sms_list"));
  sms_.DeleteThread(9);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsThreadRemoved, 9));
  sms_.DeleteSms(12, 121);
  ASSERT_TRUE(posts_.WaitFor(msg::kSmsMessageRemoved, 121));
  sms_.MarkRead(7, 71);
  agent_.Release("sms_list");
  ASSERT_TRUE(data_test::WaitUntil([&] { return posts_.FirstAfter(msg::kSmsListLoaded, msg::kSmsCount).has_value(); }));
  EXPECT_EQ(posts_.FirstAfter(msg::kSmsListLoaded, msg::kSmsCount), 3u) << "the count that follows the list";

  EXPECT_EQ(sms_.GetThreadIds(), (std::vector<int32_t>{7, 12})) << "9 deleted meanwhile";
  const std::optional<SmsThreadRecord> twelve = sms_.FindRecordById(12);
  ASSERT_TRUE(twelve.has_value());
  ASSERT_EQ(twelve->messages.size(), 1u) << "121 deleted meanwhile";
  EXPECT_EQ(twelve->messages[0].id, 120);
  EXPECT_EQ(twelve->message_count, 1);
  EXPECT_EQ(twelve->snippet, u"x");
  EXPECT_EQ(sms_.FindSummaryById(7)->last_read, 1) << "read meanwhile";
  EXPECT_EQ(sms_.GetCount(), 3);
  const std::vector<PostedMessage>& posts = posts_.All();
  const auto at = [&](uint32_t message, uintptr_t wParam) {
    return std::find_if(posts.begin(), posts.end(),
                        [&](const PostedMessage& m) { return m.message == message && m.wParam == wParam; });
  };
  const auto loaded = at(msg::kSmsListLoaded, 0);
  ASSERT_NE(loaded, posts.end());
  EXPECT_LT(at(msg::kSmsThreadRemoved, 9), loaded);
  EXPECT_LT(at(msg::kSmsMessageRemoved, 121), loaded);
}

// Busy set by hand, on the SMS and the contact manager alike, holds off a
// load and tells the page both ways.
TEST_F(SmsMgrTest, SetBusyAndNotifyTellsThePage) {
  CContactMgr contacts;
  struct Case {
    const char* name;
    CDataMgr* mgr;
    std::function<void(bool)> set_busy;
    std::function<void()> refresh;
    const char* list_command;
    uint32_t busy_message;
  } cases[] = {
      {"sms", &sms_, [this](bool busy) { sms_.SetBusyAndNotify(busy); }, [this] { sms_.RefreshSmsList(); },
       "sms_list", msg::kSmsBusy},
      {"contacts", &contacts, [&](bool busy) { contacts.SetBusyAndNotify(busy); },
       [&] { contacts.RefreshContactList(); }, "contact_list", msg::kContactBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts_.Clear();
    c.set_busy(true);
    EXPECT_TRUE(c.mgr->IsBusy());
    c.refresh();
    EXPECT_EQ(agent_.Count(c.list_command), 0);
    c.set_busy(false);
    EXPECT_FALSE(c.mgr->IsBusy());
    EXPECT_EQ(posts_.Of(c.busy_message), (Posted{{1, 0}, {0, 0}}));
  }
  CSocketThreadMgr::Instance()->StopFor(&contacts);
}

TEST_F(SmsMgrTest, TransportFailureClearsBusy) {
  for (AgentAnswer::Mode mode : {AgentAnswer::kReset, AgentAnswer::kClose}) {
    posts_.Clear();
    agent_.Set("sms_list", {mode, ""});
    sms_.RefreshSmsList();
    ASSERT_TRUE(posts_.WaitFor(msg::kSmsBusy, 0));
    EXPECT_FALSE(sms_.IsBusy());
  }
}

TEST(SmsRecordTest, BodyNormalisation) {
  struct Case {
    std::u16string body;
    std::u16string stored;
  } cases[] = {{u"a\r\nb\rc\nd", u"a\nbc\nd"}, {u"\r\r\n\n", u"\n\n"}, {u"plain", u"plain"}, {u"", u""},
               {u"x\r", u"x"}};
  for (const Case& c : cases) EXPECT_EQ(NormaliseSmsBody(c.body), c.stored) << WStringToAnsi(c.body);
}

TEST(SmsRecordTest, AddressMatchTable) {
  struct Case {
    const char16_t* number;
    const char16_t* address;
    bool match;
  } cases[] = {
      {u"13800000001", u"+86 138-0000-0001", true},   // prefix, spaces and hyphens on the address
      {u"138 0000 0001", u"13800000001", true},
      {u"+8613800000001", u"13800000001", false},     // only the address side is stripped
      {u"13800000001", u"13800000002", false},
      {u"abc", u"ABC", true},
      {u"1234", u"00+861234", false},                  // the first three characters go, not the prefix
      {u"", u"", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SmsAddressMatches(c.number, c.address), c.match) << WStringToAnsi(c.number) << " / "
                                                               << WStringToAnsi(c.address);
}

TEST(SmsUtilityTest, MakeTextKey) {
  EXPECT_EQ(MakeTextKey(u""), u"0");
  EXPECT_EQ(MakeTextKey(u"a"), MakeTextKey(u"a"));
  EXPECT_NE(MakeTextKey(u"a"), MakeTextKey(u"b"));
  const std::string key = WStringToAnsi(MakeTextKey(u"/sdcard/DCIM/a.jpg"));
  EXPECT_EQ(key, std::to_string(Utf16LeCrc32(u"/sdcard/DCIM/a.jpg")));
}

TEST(SmsUtilityTest, FormatWideStringTable) {
  EXPECT_EQ(FormatWideString(u"%d", 42), u"42");
  EXPECT_EQ(FormatWideString(u"[%5d|%-4d|%05d]", -7, 3, 12), u"[   -7|3   |00012]");
  EXPECT_EQ(FormatWideString(u"%u %x %X %lu", 4000000000u, 255u, 255u, 123456789012UL), u"4000000000 ff FF 123456789012");
  EXPECT_EQ(FormatWideString(u"%s=%S%%", u"名", "值"), u"名=值%");
  EXPECT_EQ(FormatWideString(u"%.2s|%4s|%c", u"abcdef", u"ab", u'Z'), u"ab|  ab|Z");
  EXPECT_EQ(FormatWideString(u"%I64d", static_cast<long long>(-5000000000LL)), u"-5000000000");
  const std::u16string long_text(3000, u'x');
  EXPECT_EQ(FormatWideString(u"%s", long_text.c_str()).size(), 1024u);
}

}  // namespace
