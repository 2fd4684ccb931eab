// The contact manager against a stand-in agent on loopback: the list and
// its order, details, add, edit and delete with the requests they send,
// counts, and the record helpers (merge, initials, names).
#include "app/data/contact_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/data/tests/contact_request_lines.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/tests/scripted_agent.h"
#include "foundation/base/code_page.h"
#include "foundation/base/unicode.h"
#include "foundation/xml/xml_document.h"

namespace {

using data_test::AgentAnswer;
using Posted = std::vector<std::pair<uintptr_t, intptr_t>>;

const char kList[] =
    "<c i=\"3\" n=\"Zed\"><g i=\"7\"/><p n=\"555-0103\"/><p n=\"555 0104\"/></c>"
    "<c i=\"1\" n=\"bob\"/>"
    "<c i=\"2\" n=\"Bob\"><g i=\"8\"/></c>"
    "<c i=\"4\" n=\"啊静\"><p n=\"+86 138-0000-0001\"/></c>"
    "<c i=\"5\" n=\"安\"/>";

ContactFieldEntry Entry(int32_t status, int32_t row_id, int32_t type, const char16_t* label, const char16_t* value,
                        int32_t protocol = 0) {
  ContactFieldEntry entry;
  entry.status = status;
  entry.row_id = row_id;
  entry.type = type;
  entry.label = label;
  entry.value = value;
  entry.protocol = protocol;
  return entry;
}

std::vector<int32_t> Ids(const std::vector<ContactRecord>& list) {
  std::vector<int32_t> ids;
  for (const ContactRecord& r : list) ids.push_back(r.id);
  return ids;
}

using data_test::ContactLines;

class ContactMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { message_sink::Take(); }
  void TearDown() override { CSocketThreadMgr::Instance()->StopFor(&contacts_); }
  void Load() {
    agent_.Reply("contact_list", kList);
    contacts_.RefreshContactList();
    ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
  }
  // Asks the details of `id` with the reply `payload` and waits for
  // `message` (not a failure told for an earlier request).
  void Info(int32_t id, const std::string& payload, uint32_t message) {
    agent_.Reply("contact_info", payload);
    contacts_.RequestContactInfo(id);
    ASSERT_TRUE(posts_.WaitFor([&](const PostedMessage& m) {
      return m.message == message && m.wParam == static_cast<uintptr_t>(id) && m.lParam != msg::kContactDetailFailed;
    }));
  }

  data_test::PrivateFolders folders_;
  data_test::ScriptedAgent agent_;
  data_test::Posts posts_;
  CContactMgr contacts_;
};

TEST(ContactInitialTest, PinyinOfTheGbkName) {
  struct Case {
    const char16_t* name;
    const char16_t* initial;
  } cases[] = {{u"啊静", u"A"}, {u"张三", u"Z"}, {u"bob", u"B"}, {u"Bob", u"B"},
               {u"安", u"A"},   {u"", u""},     {u"7up", u"7"}};
  for (const Case& c : cases) EXPECT_EQ(ContactInitial(c.name), c.initial) << WStringToAnsi(c.name);
}

TEST(ContactInitialTest, InitialsOfEveryCharacter) {
  struct Case {
    const char16_t* name;
    const char16_t* initials;
  } cases[] = {{u"张三", u"ZS"}, {u"张三 Smith", u"ZS SMITH"}, {u"bob", u"BOB"}, {u"7up", u"7UP"}, {u"", u""}};
  for (const Case& c : cases) EXPECT_EQ(NameInitials(c.name), c.initials) << WStringToAnsi(c.name);
}

TEST_F(ContactMgrTest, ListIsSortedByInitialThenNameWithGroupsAndPhones) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::vector<ContactRecord> list;
  contacts_.CopyContactList(list);
  // A: 啊静 (U+554A) before 安 (U+5B89); B: "Bob" before "bob" (code units); Z.
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{4, 5, 2, 1, 3}));
  EXPECT_EQ(list[0].initial, u"A");
  EXPECT_EQ(list[0].initials, u"AJ");  // kept with the record for the search
  const ContactRecord& zed = list[4];
  ASSERT_EQ(zed.phones.size(), 2u);
  EXPECT_EQ(zed.phones[1].value, u"555 0104");
  ASSERT_EQ(zed.groups.size(), 1u);
  EXPECT_EQ(zed.groups[0].group_id, 7);
  EXPECT_EQ(zed.stale, 1);
  EXPECT_EQ(contacts_.GetContactIndex(3), 4);
  EXPECT_EQ(contacts_.GetContactIndex(4), 0);
  EXPECT_EQ(contacts_.GetContactIndex(99), 0);
  EXPECT_EQ(contacts_.GetCount(), 5);
  EXPECT_EQ(posts_.Of(msg::kContactBusy), (Posted{{1, 0}, {0, 0}}));
  EXPECT_EQ(posts_.Of(msg::kContactCount), (Posted{{5, 0}}));
  EXPECT_EQ(posts_.Of(msg::kContactListLoaded).size(), 1u);
  EXPECT_EQ(posts_.Of(msg::kSmsContactListsLoaded).size(), 1u);
  // Loaded: a load sends nothing, a refresh replaces the list.
  contacts_.LoadContactList();
  EXPECT_EQ(agent_.Count("contact_list"), 1);
  posts_.Clear();
  agent_.Reply("contact_list", "<c i=\"9\" n=\"Ann\"/>");
  contacts_.RefreshContactList();
  ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
  list.clear();
  contacts_.CopyContactList(list);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{9}));
}

TEST_F(ContactMgrTest, CountThenLoadAndCountWithoutElement) {
  agent_.Reply("contact_list", kList);
  agent_.Reply("contact_count", "<count value=\"5\"/>");
  contacts_.RequestContactCount();
  ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
  EXPECT_EQ(posts_.Of(msg::kContactCount).front(), (std::pair<uintptr_t, intptr_t>{5, 0}));
  EXPECT_EQ(agent_.Count("contact_list"), 1);
  posts_.Clear();
  agent_.Reply("contact_count", "");
  contacts_.RequestContactCount();
  ASSERT_TRUE(posts_.WaitForMessage(msg::kContactCount));
  EXPECT_EQ(posts_.Of(msg::kContactCount), (Posted{{5, 0}}));
  EXPECT_EQ(agent_.Count("contact_list"), 1);  // the list is there
}

TEST_F(ContactMgrTest, DetailsAreAskedOnceAndAnUnknownContactIsAdded) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(Info(3,
                               "<contact id=\"3\" name=\"Zed\"><phone _id=\"11\" number=\"555-0103\" type=\"2\" "
                               "label=\"\"/><group _id=\"31\" id=\"7\"/><email _id=\"21\" address=\"z@x.example\" "
                               "type=\"1\" label=\"work\"/><im _id=\"41\" data=\"zed\" type=\"3\" label=\"\" "
                               "protocol=\"5\" custom_protocol=\"cp\"/><postal _id=\"51\" address=\"Street 1\" "
                               "type=\"1\" label=\"\"/><phone _id=\"12\" number=\"555-0104\" type=\"1\" label=\"\"/>"
                               "</contact>",
                               msg::kContactDetailReady));
  std::optional<ContactRecord> zed = contacts_.FindContactById(3);
  ASSERT_TRUE(zed.has_value());
  EXPECT_EQ(zed->stale, 0);
  ASSERT_EQ(zed->phones.size(), 2u);
  EXPECT_EQ(zed->phones[1].row_id, 12);
  ASSERT_EQ(zed->ims.size(), 1u);
  EXPECT_EQ(zed->ims[0].protocol, 5);
  EXPECT_EQ(zed->ims[0].custom_protocol, u"cp");
  EXPECT_EQ(zed->emails[0].label, u"work");
  EXPECT_EQ(zed->postals[0].value, u"Street 1");
  EXPECT_EQ(zed->groups[0].row_id, 31);
  // Loaded details: 1263 at once, no request.
  posts_.Clear();
  contacts_.RequestContactInfo(3);
  EXPECT_EQ(posts_.Of(msg::kContactDetailReady), (Posted{{3, 0}}));
  EXPECT_EQ(agent_.Count("contact_info"), 1);
  // A contact not in the list is added at its place.
  ASSERT_NO_FATAL_FAILURE(Info(8, "<contact id=\"8\" name=\"Carl\"/>", msg::kContactAdded));
  EXPECT_EQ(posts_.Of(msg::kContactAdded), (Posted{{8, 4}}));
  EXPECT_EQ(posts_.Of(msg::kContactCount), (Posted{{6, 0}}));
}

// The phone gives no details of the contact asked for: it answers with an
// error, with no contact or another one, or not at all. The page is told
// (1263 marked failed, for the contact asked), and the record stays as the
// list had it.
TEST_F(ContactMgrTest, DetailsThatDoNotComeAreToldAsFailed) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const struct Case {
    const char* name;
    AgentAnswer answer;
  } cases[] = {
      {"an error", {AgentAnswer::kReply, "<?xml version=\"1.0\"?><response result=\"0\"/>"}},
      {"no contact", {AgentAnswer::kReply, testing_support::SuccessReply("")}},
      {"another contact", {AgentAnswer::kReply, testing_support::SuccessReply("<contact id=\"2\" name=\"Bob\"/>")}},
      {"no answer", {AgentAnswer::kClose, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts_.Clear();
    agent_.Set("contact_info", c.answer);
    contacts_.RequestContactInfo(3);
    ASSERT_TRUE(posts_.WaitFor(msg::kContactDetailReady, 3));
    const Posted told = posts_.Of(msg::kContactDetailReady);
    EXPECT_EQ(std::count(told.begin(), told.end(), std::make_pair(uintptr_t{3}, msg::kContactDetailFailed)), 1);
    EXPECT_EQ(std::count(told.begin(), told.end(), std::make_pair(uintptr_t{3}, intptr_t{0})), 0);
    EXPECT_EQ(contacts_.FindContactById(3)->stale, 1);
  }
}

// A contact renamed on the phone takes the initial and place of its new name.
TEST_F(ContactMgrTest, RenamedContactIsSortedByItsNewName) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(Info(3, "<contact id=\"3\" name=\"艾伦\"/>", msg::kContactDetailReady));
  EXPECT_EQ(contacts_.FindContactById(3)->initial, u"A");
  EXPECT_EQ(contacts_.FindContactById(3)->initials, u"AL");
  EXPECT_EQ(contacts_.GetContactIndex(3), 2);  // 啊静, 安, 艾伦 (U+827E)
}

// The search reads the list in its order and copies only what it keeps.
TEST_F(ContactMgrTest, FindContactsGivesTheFirstMatchesInOrder) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int asked = 0;
  const auto b_names = [&asked](const ContactRecord& c) {
    ++asked;
    return c.initials.rfind(u"B", 0) == 0 || c.initials.rfind(u"A", 0) == 0;
  };
  EXPECT_EQ(Ids(contacts_.FindContacts(b_names, 3)), (std::vector<int32_t>{4, 5, 2}));
  EXPECT_EQ(asked, 3);  // no record past the third match is looked at
  EXPECT_EQ(Ids(contacts_.FindContacts(b_names, 10)), (std::vector<int32_t>{4, 5, 2, 1}));
  EXPECT_TRUE(contacts_.FindContacts(b_names, 0).empty());
}

TEST_F(ContactMgrTest, AddSendsTheAddFormAndLoadsTheNewContact) {
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_FALSE(contacts_.AddContact(nullptr));
  ContactRecord added;
  added.name = u"Dora & Co";
  added.groups.push_back({0, 0, 7});
  added.phones.push_back(Entry(0, 0, 2, u"", u"555-0199"));
  added.phones.push_back(Entry(0, 0, 1, u"", u""));  // empty: left out
  added.emails.push_back(Entry(0, 0, 1, u"home", u"d@x.example"));
  added.ims.push_back(Entry(0, 0, 3, u"", u"dora", 5));
  added.ims.back().custom_protocol = u"cp";
  agent_.Reply("contact_add", "<contact id=\"20\"/>");
  agent_.Reply("contact_info", "<contact id=\"20\" name=\"Dora &amp; Co\"><phone _id=\"61\" number=\"555-0199\" "
                               "type=\"2\" label=\"\"/></contact>");
  ASSERT_TRUE(contacts_.AddContact(&added));
  ASSERT_TRUE(posts_.WaitFor(msg::kContactAdded, 20));
  EXPECT_EQ(ContactLines(agent_.Requests("contact_add").at(0)),
            (std::vector<std::string>{"contact name=Dora & Co", "group rawid=7",
                                      "phone number=555-0199 type=2 label=", "email address=d@x.example type=1 label=home",
                                      "im data=dora type=3 label= protocol=5 custom_protocol=cp"}));
  EXPECT_EQ(contacts_.GetContactIndex(20), 4);  // A A B B D Z
  EXPECT_EQ(contacts_.FindContactById(20)->phones.at(0).row_id, 61);
}

TEST_F(ContactMgrTest, EditSendsOnlyTheChangesWithTheirStatus) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(Info(3,
                               "<contact id=\"3\" name=\"Zed\"><group _id=\"31\" id=\"7\"/>"
                               "<phone _id=\"11\" number=\"555-0103\" type=\"2\" label=\"\"/>"
                               "<phone _id=\"12\" number=\"555-0104\" type=\"1\" label=\"\"/>"
                               "<email _id=\"21\" address=\"z@x.example\" type=\"1\" label=\"\"/></contact>",
                               msg::kContactDetailReady));
  ContactRecord edited = *contacts_.FindContactById(3);
  EXPECT_TRUE(contacts_.IsEditEmpty(&edited));
  edited.name = u"Zack";
  edited.phones[0].value = u"555-0110";                  // modified
  edited.phones.erase(edited.phones.begin() + 1);        // deleted
  edited.phones.push_back(Entry(0, 0, 3, u"lab", u""));       // added, empty value still sent
  EXPECT_FALSE(contacts_.IsEditEmpty(&edited));
  posts_.Clear();
  agent_.Reply("contact_info", "<contact id=\"3\" name=\"Zack\"><phone _id=\"11\" number=\"555-0110\" type=\"2\" "
                               "label=\"\"/></contact>");
  ASSERT_TRUE(contacts_.EditContact(&edited));
  ASSERT_TRUE(posts_.WaitFor(msg::kContactDetailReady, 3));
  EXPECT_EQ(ContactLines(agent_.Requests("contact_edit").at(0)),
            (std::vector<std::string>{"contact id=3 name=Zack",
                                      "phone number=555-0110 type=2 label= _id=11 status=2",
                                      "phone number=555-0104 type=1 label= _id=12 status=3",
                                      "phone number= type=3 label=lab status=1"}));
  EXPECT_EQ(agent_.Count("contact_info"), 2);  // the edit made the details stale
  // An unchanged edit sends nothing; an unknown contact is refused.
  ContactRecord same = *contacts_.FindContactById(3);
  EXPECT_TRUE(contacts_.EditContact(&same));
  ContactRecord unknown;
  unknown.id = 99;
  EXPECT_FALSE(contacts_.EditContact(&unknown));
  EXPECT_FALSE(contacts_.EditContact(nullptr));
  EXPECT_EQ(agent_.Count("contact_edit"), 1);
}

// An edit sends what the user changed from what the form showed, and
// nothing else: a contact renamed from the list's record (its numbers
// without row ids) sends the name alone, not its numbers as new ones; an
// edit of details the phone has since sent again leaves alone the entries
// the form did not show.
TEST_F(ContactMgrTest, AnEditSendsOnlyWhatChangedFromWhatTheFormShowed) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ContactRecord listed = *contacts_.FindContactById(3);
  ASSERT_EQ(listed.phones.size(), 2u);
  listed.name = u"Zack";
  ASSERT_TRUE(contacts_.EditContact(&listed));
  ASSERT_TRUE(data_test::WaitUntil([&] { return agent_.Count("contact_edit") == 1; }));
  EXPECT_EQ(ContactLines(agent_.Requests("contact_edit").at(0)), (std::vector<std::string>{"contact id=3 name=Zack"}));

  ASSERT_NO_FATAL_FAILURE(Info(3,
                               "<contact id=\"3\" name=\"Zed\">"
                               "<phone _id=\"11\" number=\"555-0103\" type=\"2\" label=\"\"/>"
                               "<phone _id=\"12\" number=\"555-0104\" type=\"1\" label=\"\"/>"
                               "<phone _id=\"13\" number=\"555-0105\" type=\"3\" label=\"\"/></contact>",
                               msg::kContactDetailReady));
  // The form showed the details before number 13 came.
  ContactRecord shown = *contacts_.FindContactById(3);
  shown.phones.pop_back();
  ContactRecord edited = shown;
  EXPECT_TRUE(contacts_.IsEditEmpty(&edited, &shown));
  edited.phones[0].value = u"555-0110";
  EXPECT_FALSE(contacts_.IsEditEmpty(&edited, &shown));
  ASSERT_TRUE(contacts_.EditContact(&edited, &shown));
  ASSERT_TRUE(data_test::WaitUntil([&] { return agent_.Count("contact_edit") == 2; }));
  EXPECT_EQ(ContactLines(agent_.Requests("contact_edit").at(1)),
            (std::vector<std::string>{"contact id=3 name=Zed", "phone number=555-0110 type=2 label= _id=11 status=2"}));
  // What the form showed must be the contact edited.
  ContactRecord other = shown;
  other.id = 1;
  EXPECT_FALSE(contacts_.EditContact(&edited, &other));
  EXPECT_EQ(agent_.Count("contact_edit"), 2);
}

// A contact with far more entries than any real one: the first kMaxEntries
// field entries (all kinds together) and as many groups are kept, in the
// reply's order, in the details and in the list's summaries alike; an edit
// of the kept ones sends what changed and nothing about those left out,
// which stay on the phone as they are.
TEST_F(ContactMgrTest, AHugeContactKeepsItsFirstEntriesAndAnEditLeavesTheRestAlone) {
  constexpr int kMax = static_cast<int>(CContactMgr::kMaxEntries);
  std::string summary = "<c i=\"3\" n=\"Zed\">";
  for (int i = 0; i < kMax + 10; ++i)
    summary += "<g i=\"" + std::to_string(i) + "\"/><p n=\"" + std::to_string(i) + "\"/>";
  agent_.Reply("contact_list", summary + "</c>");
  contacts_.RefreshContactList();
  ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
  EXPECT_EQ(contacts_.FindContactById(3)->phones.size(), CContactMgr::kMaxEntries);
  EXPECT_EQ(contacts_.FindContactById(3)->groups.size(), CContactMgr::kMaxEntries);

  // Ten e-mails, then phones well past the bound, then a messenger.
  std::string details = "<contact id=\"3\" name=\"Zed\">";
  for (int i = 1; i <= 10; ++i)
    details += "<email _id=\"" + std::to_string(i) + "\" address=\"m" + std::to_string(i) +
               "\" type=\"1\" label=\"\"/>";
  for (int i = 11; i <= 3 * kMax; ++i)
    details += "<phone _id=\"" + std::to_string(i) + "\" number=\"" + std::to_string(i) + "\" type=\"2\" label=\"\"/>";
  details += "<im _id=\"99999\" data=\"zed\" type=\"3\" label=\"\" protocol=\"4\" custom_protocol=\"\"/>";
  for (int i = 0; i < kMax + 1; ++i) details += "<group _id=\"" + std::to_string(i) + "\" id=\"1\"/>";
  ASSERT_NO_FATAL_FAILURE(Info(3, details + "</contact>", msg::kContactDetailReady));
  ContactRecord kept = *contacts_.FindContactById(3);
  EXPECT_EQ(kept.emails.size(), 10u);
  ASSERT_EQ(kept.phones.size(), CContactMgr::kMaxEntries - 10);
  EXPECT_EQ(kept.phones.back().row_id, kMax);
  EXPECT_TRUE(kept.ims.empty());
  EXPECT_EQ(kept.groups.size(), CContactMgr::kMaxEntries);

  // One number changed, one removed, one added: only those go.
  ContactRecord edited = kept;
  edited.phones[0].value = u"555";
  edited.phones.erase(edited.phones.begin() + 1);
  edited.phones.push_back(Entry(0, 0, 2, u"", u"777"));
  posts_.Clear();
  ASSERT_TRUE(contacts_.EditContact(&edited));
  ASSERT_TRUE(posts_.WaitFor(msg::kContactDetailReady, 3));
  EXPECT_EQ(ContactLines(agent_.Requests("contact_edit").at(0)),
            (std::vector<std::string>{"contact id=3 name=Zed", "phone number=555 type=2 label= _id=11 status=2",
                                      "phone number=12 type=2 label= _id=12 status=3",
                                      "phone number=777 type=2 label= status=1"}));
}

TEST_F(ContactMgrTest, DeleteIsHandledBeforeItReturns) {
  ASSERT_NO_FATAL_FAILURE(Load());
  posts_.Clear();
  contacts_.DeleteContact(1);
  EXPECT_FALSE(contacts_.FindContactById(1).has_value());
  EXPECT_EQ(posts_.Of(msg::kContactDeleted), (Posted{{1, 0}}));
  EXPECT_EQ(posts_.Of(msg::kContactCount), (Posted{{4, 0}}));
  EXPECT_NE(agent_.Requests("contact_del").at(0).find("<contact id=\"1\""), std::string::npos);
}

// A contact added, one edited and one deleted while a list is on its way
// (the phone made it before those changes; the agent holds it back): the
// list swapped in keeps all three, and the page, told of each change and
// then that the list loaded, finds what it was told.
TEST_F(ContactMgrTest, ContactsAddedEditedOrDeletedWhileAListComesStaySo) {
  ASSERT_NO_FATAL_FAILURE(Load());
  posts_.Clear();
  agent_.Hold("contact_list");
  contacts_.RefreshContactList();
  ASSERT_TRUE(agent_.WaitHeld("contact_list"));
  ASSERT_NO_FATAL_FAILURE(Info(9, "<contact id=\"9\" name=\"Ann\"><phone _id=\"91\" number=\"555-0109\" "
                                  "type=\"2\"/></contact>",
                               msg::kContactAdded));
  ASSERT_NO_FATAL_FAILURE(Info(3, "<contact id=\"3\" name=\"Aaron\"><phone _id=\"31\" number=\"555-0133\" "
                                  "type=\"2\"/></contact>",
                               msg::kContactDetailReady));
  contacts_.DeleteContact(1);  // synchronous: handled on return
  agent_.Release("contact_list");
  ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));

  std::vector<int32_t> ids;
  for (const ContactKey& key : contacts_.GetContactKeys()) ids.push_back(key.id);
  // Aaron (3, renamed from Zed), Ann (9, added), 啊静, 安, Bob; bob (1) deleted.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 9, 4, 5, 2}));
  const std::optional<ContactRecord> added = contacts_.FindContactById(9);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->name, u"Ann");
  ASSERT_EQ(added->phones.size(), 1u);
  EXPECT_EQ(added->phones[0].value, u"555-0109");
  const std::optional<ContactRecord> edited = contacts_.FindContactById(3);
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->name, u"Aaron") << "the edit stays";
  EXPECT_EQ(edited->initial, u"A");
  EXPECT_EQ(edited->stale, 0);
  EXPECT_EQ(contacts_.GetCount(), 5);
  // The page heard of each change, then of the list, with the count it holds.
  const std::vector<PostedMessage>& posts = posts_.All();
  const auto at = [&](uint32_t message, uintptr_t wParam) {
    return std::find_if(posts.begin(), posts.end(),
                        [&](const PostedMessage& m) { return m.message == message && m.wParam == wParam; });
  };
  const auto loaded = at(msg::kContactListLoaded, 0);
  ASSERT_NE(loaded, posts.end());
  EXPECT_LT(at(msg::kContactAdded, 9), loaded);
  EXPECT_LT(at(msg::kContactDetailReady, 3), loaded);
  EXPECT_LT(at(msg::kContactDeleted, 1), loaded);
  EXPECT_EQ(posts_.Of(msg::kContactCount).back(), (std::pair<uintptr_t, intptr_t>{5, 0})) << "the count of the list";
}

// The list as the manager kept it when it walked it: records in a vector,
// the first of an id found by a walk, the list sorted stably after each
// change. The manager's order, places and messages must stay these.
class WalkedList {
 public:
  struct Post {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Post& o) const {
      return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
  };
  void Load(const std::vector<std::pair<int32_t, std::u16string>>& contacts) {
    for (const auto& [id, name] : contacts) {
      ContactRecord r;
      r.id = id;
      r.name = name;
      r.initial = ContactInitial(name);
      list.push_back(r);
    }
    Sort();
  }
  ContactRecord* Find(int32_t id) {
    for (ContactRecord& r : list)
      if (r.id == id) return &r;
    return nullptr;
  }
  int32_t IndexOf(int32_t id) const {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].id == id) return static_cast<int32_t>(i);
    return 0;
  }
  std::vector<Post> Delete(int32_t id) {
    auto it = std::find_if(list.begin(), list.end(), [id](const ContactRecord& r) { return r.id == id; });
    if (it != list.end()) list.erase(it);
    return {{msg::kContactDeleted, static_cast<uintptr_t>(id), 0}, CountPost()};
  }
  // Details of `id` asked with the reply naming it `name`.
  std::vector<Post> Details(int32_t id, const std::u16string& name) {
    ContactRecord* r = Find(id);
    if (r != nullptr && r->stale == 0) return {{msg::kContactDetailReady, static_cast<uintptr_t>(id), 0}};
    if (r != nullptr) {
      const bool renamed = r->name != name;
      r->name = name;
      r->initial = ContactInitial(name);
      r->stale = 0;
      if (renamed) Sort();
      return {{msg::kContactDetailReady, static_cast<uintptr_t>(id), 0}};
    }
    ContactRecord added;
    added.id = id;
    added.name = name;
    added.initial = ContactInitial(name);
    added.stale = 0;
    list.push_back(added);
    Sort();
    return {{msg::kContactAdded, static_cast<uintptr_t>(id), IndexOf(id)}, CountPost()};
  }
  std::vector<ContactRecord> list;

 private:
  void Sort() {
    std::stable_sort(list.begin(), list.end(),
                     [](const ContactRecord& a, const ContactRecord& b) { return CompareContacts(&a, &b); });
  }
  Post CountPost() const { return {msg::kContactCount, list.size(), 0}; }
};

std::string XmlName(const std::u16string& name) { return unicode::Utf16ToUtf8(name.data(), name.size()); }

// Deletions (of the first of a shared id, of ids not listed), contacts
// added and renamed, in a long mixed run, against the walked list: the
// same order, the same first record of an id, the same places, and the
// same messages with the same parameters, in the same order.
TEST_F(ContactMgrTest, TheOrderPlacesAndMessagesFollowTheWalkedList) {
  const std::vector<std::u16string> names = {u"Ann", u"ann", u"Bob", u"啊静", u"安", u"Zed", u"", u"张三", u"Bob"};
  std::vector<std::pair<int32_t, std::u16string>> listed;
  std::string reply;
  for (int32_t i = 1; i <= 60; ++i) {
    const int32_t id = i % 7 == 0 ? i - 1 : i;  // some ids name two contacts
    listed.emplace_back(id, names[static_cast<size_t>(i) % names.size()]);
    reply += "<c i=\"" + std::to_string(id) + "\" n=\"" + XmlName(listed.back().second) + "\"/>";
  }
  WalkedList model;
  model.Load(listed);
  agent_.Reply("contact_list", reply);
  contacts_.RefreshContactList();
  ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));

  const auto contact_posts = [this] {
    std::vector<WalkedList::Post> out;
    for (const PostedMessage& m : posts_.All())
      if (m.message == msg::kContactDeleted || m.message == msg::kContactAdded ||
          m.message == msg::kContactDetailReady || m.message == msg::kContactCount)
        out.push_back({m.message, m.wParam, m.lParam});
    return out;
  };
  uint32_t seed = 7;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  int32_t new_id = 100;
  for (int step = 0; step < 240; ++step) {
    SCOPED_TRACE(step);
    posts_.Clear();
    std::vector<WalkedList::Post> expected;
    const uint32_t what = next(10);
    const int32_t listed_id = model.list.empty() ? 999 : model.list[next(model.list.size())].id;
    if (what < 5) {
      const int32_t id = what == 4 ? 999 : listed_id;
      expected = model.Delete(id);
      contacts_.DeleteContact(id);
    } else {
      const bool add = what < 7 || model.list.empty();
      const int32_t id = add ? new_id++ : listed_id;
      const std::u16string name = names[next(names.size())];
      expected = model.Details(id, name);
      agent_.Reply("contact_info", "<contact id=\"" + std::to_string(id) + "\" name=\"" + XmlName(name) + "\"/>");
      contacts_.RequestContactInfo(id);
    }
    ASSERT_TRUE(data_test::WaitUntil([&] { return contact_posts().size() >= expected.size(); }));
    EXPECT_EQ(contact_posts(), expected);
    std::vector<ContactRecord> list;
    contacts_.CopyContactList(list);
    ASSERT_EQ(list.size(), model.list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i].id, model.list[i].id) << i;
      ASSERT_EQ(list[i].name, model.list[i].name) << i;
    }
    EXPECT_EQ(contacts_.GetCount(), static_cast<int32_t>(model.list.size()));
    for (int32_t id : {listed_id, 999, new_id - 1}) {
      const std::optional<ContactRecord> found = contacts_.FindContactById(id);
      ASSERT_EQ(found.has_value(), model.Find(id) != nullptr) << id;
      if (found) {
        EXPECT_EQ(found->name, model.Find(id)->name) << id;
      }
    }
    // Now and then every place (places asked for close the gaps that
    // deletions leave; between, lookups and deletions meet the gaps).
    if (step % 9 == 8) {
      for (const ContactRecord& r : model.list) ASSERT_EQ(contacts_.GetContactIndex(r.id), model.IndexOf(r.id));
      EXPECT_EQ(contacts_.GetContactIndex(999), 0);
    }
  }
}

// Every contact looked up by id, placed, and deleted one by one (as the
// batch worker deletes what was ticked), in list order and from its end,
// and contacts added: a lookup costs about a step, the rest about log n
// steps each (records looked at, walked over included), at every size.
// Walking the list for each (a search in the manager, a copy), or sorting
// it again, costs steps in proportion to the contacts instead, many times
// the bound at 512 contacts already. Every deletion and addition is an
// exchange with the agent, so the sizes stay that small.
TEST_F(ContactMgrTest, EachLookupDeletionAndAddCostsAboutLogNSteps) {
  struct Case {
    int contacts;
    bool from_the_end;
  } cases[] = {{128, false}, {512, false}, {512, true}};
  constexpr int kAdded = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.contacts << (c.from_the_end ? " from the end" : " in list order"));
    const int64_t n = c.contacts;
    const int64_t log_n = static_cast<int64_t>(std::ceil(std::log2(static_cast<double>(n))));
    std::string reply;
    for (int i = 0; i < c.contacts; ++i)  // names in no order of the ids
      reply += "<c i=\"" + std::to_string(i + 1) + "\" n=\"n" + std::to_string(100000 + (i * 7919) % c.contacts) +
               "\"/>";
    posts_.Clear();
    agent_.Reply("contact_list", reply);
    contacts_.RefreshContactList();
    ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
    std::vector<ContactRecord> list;
    contacts_.CopyContactList(list);
    ASSERT_EQ(list.size(), static_cast<size_t>(c.contacts));

    int64_t before = contacts_.Steps();
    for (const ContactRecord& r : list) ASSERT_TRUE(contacts_.FindContactById(r.id).has_value());
    EXPECT_LE(contacts_.Steps() - before, 2 * n) << "looked up";

    before = contacts_.Steps();
    for (size_t i = 0; i < list.size(); i += 16) ASSERT_EQ(contacts_.GetContactIndex(list[i].id), static_cast<int>(i));
    EXPECT_LE(contacts_.Steps() - before, 4 * (n / 16 + 1) * log_n) << "placed";

    before = contacts_.Steps();
    for (int i = 0; i < kAdded; ++i) {
      const int32_t id = 1000000 + i;
      const std::string name = "n1" + std::to_string(i * 37);
      agent_.Reply("contact_info", "<contact id=\"" + std::to_string(id) + "\" name=\"" + name + "\"/>");
      contacts_.RequestContactInfo(id);
      ASSERT_TRUE(posts_.WaitFor(msg::kContactAdded, static_cast<uintptr_t>(id)));
      posts_.Clear();
    }
    EXPECT_LE(contacts_.Steps() - before, 8 * kAdded * log_n) << "added";
    list.clear();
    contacts_.CopyContactList(list);
    ASSERT_EQ(list.size(), static_cast<size_t>(c.contacts + kAdded));

    if (c.from_the_end) std::reverse(list.begin(), list.end());
    before = contacts_.Steps();
    for (const ContactRecord& r : list) {
      contacts_.DeleteContact(r.id);
      posts_.Clear();  // the sink keeps the last few thousand only
    }
    EXPECT_LE(contacts_.Steps() - before, 4 * static_cast<int64_t>(list.size()) * log_n) << "deleted";
    EXPECT_EQ(contacts_.GetCount(), 0);
    EXPECT_FALSE(contacts_.FindContactById(list.front().id).has_value());
  }
}

TEST_F(ContactMgrTest, TransportFailureClearsBusy) {
  struct Case {
    const char* name;
    AgentAnswer answer;
  } cases[] = {{"reset", {AgentAnswer::kReset, ""}},
               {"closed", {AgentAnswer::kClose, ""}},
               {"result 0", {AgentAnswer::kReply, "<response result=\"0\"/>"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts_.Clear();
    agent_.Set("contact_list", c.answer);
    contacts_.RefreshContactList();
    ASSERT_TRUE(posts_.WaitFor(msg::kContactBusy, 0));
    EXPECT_FALSE(contacts_.IsBusy());
  }
}

TEST(MergeFieldListTest, Table) {
  const ContactFieldList stored = {Entry(0, 11, 2, u"", u"1"), Entry(0, 12, 1, u"", u"2")};
  // Numbers known only from "contact_list" carry no row id.
  const ContactFieldList listed = {Entry(0, 0, 0, u"", u"555")};
  struct Case {
    const char* name;
    ContactFieldList stored;
    ContactFieldList edited;
    std::vector<int32_t> statuses;
  } cases[] = {
      {"unchanged", stored, stored, {0, 0}},
      {"label changed", stored, {Entry(0, 11, 2, u"x", u"1"), stored[1]}, {2, 0}},
      {"one removed", stored, {stored[0]}, {0, 3}},
      {"one added", stored, {stored[0], stored[1], Entry(0, 0, 2, u"", u"3")}, {0, 0, 1}},
      {"all removed", stored, {}, {3, 3}},
      {"a listed number removed", listed, {}, {3}},
      {"a listed number kept", listed, listed, {0}},  // the phone holds it: no addition
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactFieldList merged = c.stored;
    MergeFieldList(merged, c.edited, false);
    std::vector<int32_t> statuses;
    for (const ContactFieldEntry& e : merged) statuses.push_back(e.status);
    EXPECT_EQ(statuses, c.statuses);
  }
  // Messenger entries also compare the protocols.
  ContactFieldList ims = {Entry(0, 41, 3, u"", u"zed", 5)};
  MergeFieldList(ims, {Entry(0, 41, 3, u"", u"zed", 6)}, true);
  EXPECT_EQ(ims[0].status, kEntryModified);
  // Added, then removed again: not sent.
  ContactFieldEntry entry;
  entry.status = kEntryAdded;
  entry.SetStatus(kEntryDeleted);
  EXPECT_EQ(entry.status, kEntryUnchanged);
}

TEST(ContactRecordTest, FixNameTable) {
  struct Case {
    const char* name;
    std::u16string contact_name;
    ContactFieldList phones;
    bool result;
    std::u16string fixed;
  } cases[] = {
      {"named", u"Ann", {}, true, u"Ann"},
      {"nothing", u"", {Entry(0, 0, 1, u"", u"")}, false, u""},
      {"only deleted", u"", {Entry(3, 11, 1, u"", u"555")}, false, u""},
      {"a number", u"", {Entry(0, 0, 1, u"", u"555")}, true, u"未知联系人"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContactRecord record;
    record.name = c.contact_name;
    record.phones = c.phones;
    EXPECT_EQ(record.FixName(), c.result);
    EXPECT_EQ(record.name, c.fixed);
  }
}

}  // namespace
