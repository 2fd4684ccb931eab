// The contacts page: its tables and rules as pure functions, then the page
// on the headless main window over a real phone facade and a stand-in agent
// (the list, the field lists, editing, deleting, the letter, the search).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cstdio>
#include <thread>

#include "app/config/config_mgr.h"
#include "app/core/message_ids.h"
#include "app/data/contact_mgr.h"
#include "app/data/tests/contact_request_lines.h"
#include "foundation/base/code_page.h"
#include "foundation/base/tests/case_name.h"
#include "ui/menu/popup_menus.h"
#include "ui/pages/contact_dlg.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/contact_list.h"
#include "ui/pages/search_menu.h"
#include "ui/pages/tests/phone_page_fixture.h"

namespace page_test {
namespace {

ContactFieldEntry Entry(int32_t row_id, int32_t type, const char16_t* label, const char16_t* value,
                        int32_t protocol = 0, const char16_t* custom = u"") {
  ContactFieldEntry e;
  e.row_id = row_id;
  e.type = type;
  e.label = label;
  e.value = value;
  e.protocol = protocol;
  e.custom_protocol = custom;
  return e;
}

// ---------------- pure parts ----------------

TEST(ContactFieldTables, LabelsHeightsAndWhatADetailsRowShows) {
  EXPECT_EQ(FieldLabels(kFieldPhone).size(), 20u);
  EXPECT_EQ(FieldLabels(kFieldEmail).size(), 3u);
  EXPECT_EQ(FieldLabels(kFieldMessenger).size(), 9u);
  EXPECT_EQ(FieldLabels(kFieldPostal).size(), 3u);
  EXPECT_TRUE(FieldLabels(4).empty());
  EXPECT_EQ(FieldLabels(kFieldPhone)[19], u"彩信");

  struct Case {
    int group;
    ContactFieldEntry entry;
    const char16_t* shown;
  } cases[] = {
      {kFieldPhone, Entry(1, 2, u"", u"138"), u"移动电话:"},
      {kFieldPhone, Entry(1, 20, u"", u"138"), u"彩信:"},
      {kFieldPhone, Entry(1, 21, u"车机", u"138"), u"车机:"},  // beyond the table: its own label
      {kFieldPhone, Entry(1, 0, u"私人", u"138"), u"私人:"},
      {kFieldPhone, Entry(1, 0, u"", u"138"), u""},  // nothing, not even the colon
      {kFieldEmail, Entry(1, 3, u"学校", u"a@b"), u"其他邮箱:"},
      {kFieldMessenger, Entry(1, 3, u"", u"123", 4), u"QQ:"},
      {kFieldMessenger, Entry(1, 3, u"", u"x", -1, u"Tamtalk"), u"Tamtalk:"},
      {kFieldPostal, Entry(1, 2, u"", u"上海"), u"工作地址:"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldInfoName(c.group, c.entry), c.shown) << CDuiString(c.shown).ToUtf8();

  for (auto [rows, height] : {std::pair{0, 10}, {1, 35}, {3, 105}}) EXPECT_EQ(FieldListHeight(rows), height);
}

// A row keeps its entry's type, label and protocol unless the user chose
// another combo item; a row the user added takes the item chosen.
TEST(ContactFieldTables, AFormRowKeepsWhatTheUserDidNotChange) {
  const ContactFieldEntry custom = Entry(7, 0, u"私人", u"555");
  const ContactFieldEntry beyond = Entry(8, 21, u"车机", u"666");
  const ContactFieldEntry im = Entry(9, 3, u"", u"lisi", -1, u"Tamtalk");
  struct Case {
    const char* name;
    int group;
    const ContactFieldEntry* original;
    int first, now;
    bool keep_id;
    int32_t row_id, type, protocol;
    const char16_t* label;
    const char16_t* custom_protocol;
  } cases[] = {
      {"custom label kept", kFieldPhone, &custom, 20, 20, true, 7, 0, 0, u"私人", u""},
      {"type 21 kept", kFieldPhone, &beyond, 20, 20, true, 8, 21, 0, u"车机", u""},
      {"custom protocol kept", kFieldMessenger, &im, 9, 9, true, 9, 3, -1, u"", u"Tamtalk"},
      {"type chosen", kFieldPhone, &custom, 20, 2, true, 7, 3, 0, u"", u""},
      {"protocol chosen", kFieldMessenger, &im, 9, 4, true, 9, 3, 4, u"", u""},
      {"id dropped", kFieldPhone, &beyond, 20, 20, false, 0, 21, 0, u"车机", u""},
      {"new phone", kFieldPhone, nullptr, 1, 1, true, 0, 2, 0, u"", u""},
      {"new messenger", kFieldMessenger, nullptr, 4, 4, true, 0, 1, 4, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContactFieldEntry e = FieldEntryFromRow(c.group, c.original, c.first, c.now, u"v", c.keep_id);
    EXPECT_EQ(e.row_id, c.row_id);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.protocol, c.protocol);
    EXPECT_EQ(e.label, c.label);
    EXPECT_EQ(e.custom_protocol, c.custom_protocol);
    EXPECT_EQ(e.value, u"v");
    EXPECT_EQ(e.status, kEntryUnchanged);
  }
  // The combo shows an own label as its last item.
  const FieldChoice choice = FieldChoiceOf(kFieldPhone, &beyond, 0);
  ASSERT_EQ(choice.items.size(), 21u);
  EXPECT_EQ(choice.items.back(), u"车机");
  EXPECT_EQ(choice.selected, 20);
  EXPECT_EQ(FieldChoiceOf(kFieldMessenger, nullptr, 5).selected, 4);  // QQ
}

TEST(ContactRules, DeleteQuestionNamesAtMostThree) {
  EXPECT_EQ(ContactDeleteQuestion({}, 0), u"");
  EXPECT_EQ(ContactDeleteQuestion({}, 3), u"");  // no ticked contact exists
  EXPECT_EQ(ContactDeleteQuestion({u"张三", u"李四", u"王五"}, 3), u"您确定删除联系人\"张三, 李四, 王五\"吗？");
  EXPECT_EQ(ContactDeleteQuestion({u"张三", u"李四", u"王五"}, 5), u"您确定删除\"张三, 李四, 王五\"等5个联系人吗？");
}

// The row that crosses the list's top edge, for rows 52 pixels high.
TEST(ContactRules, TheLetterComesFromTheRowAtTheTopEdge) {
  const std::vector<RECT> rows = {MakeRect(0, -60, 10, -8), MakeRect(0, -8, 10, 44), MakeRect(0, 44, 10, 96)};
  struct Case {
    long top;
    int row;
  } cases[] = {{-60, 0}, {-10, 0}, {-9, -1}, {-8, 1}, {0, 1}, {42, 1}, {43, -1}, {44, 2}, {95, -1}};
  for (const Case& c : cases) EXPECT_EQ(FirstRowAtTop(rows, c.top), c.row) << c.top;
  EXPECT_EQ(FirstRowAtTop({}, 0), -1);
}

TEST(ContactRules, SearchMatchesNameInitialsAndNumbers) {
  ContactRecord c;
  c.name = u"张三 Smith";
  c.initials = NameInitials(c.name);  // as the contact manager loads it
  c.phones.push_back(Entry(1, 2, u"", u"+86 138-0013-8000"));
  struct Case {
    const char16_t* text;
    bool match;
  } cases[] = {{u"张", true},   {u"smith", true}, {u"ZS", true},     {u"zs", true},   {u"0013", true},
               {u"138 0013", true}, {u"李", false},  {u"99", false}, {u"", false}, {u"Q", false}};
  for (const Case& k : cases) EXPECT_EQ(ContactMatchesSearch(c, k.text), k.match) << CDuiString(k.text).ToUtf8();
}

// ---------------- the page ----------------

const char kList[] =
    "<c i=\"1\" n=\"张三\"><p n=\"13800138000\"/><p n=\"010-62345678\"/></c>"
    "<c i=\"2\" n=\"李四\"><p n=\"13900139000\"/></c>"
    "<c i=\"3\" n=\"Alice Smith\"><p n=\"+86 137 0000 1111\"/></c>"
    "<c i=\"4\" n=\"王小明\"/>"
    "<c i=\"5\" n=\"&lt;b&gt;Bo{c #FF0000}\"/>";

const char kZhangInfo[] =
    "<contact id=\"1\" name=\"张三\">"
    "<phone _id=\"1101\" number=\"13800138000\" type=\"2\" label=\"\"/>"
    "<phone _id=\"1102\" number=\"010-62345678\" type=\"3\" label=\"\"/>"
    "</contact>";

const char kLisiInfo[] =
    "<contact id=\"2\" name=\"李四\">"
    "<phone _id=\"2101\" number=\"13900139000\" type=\"2\" label=\"\"/>"
    "<phone _id=\"2102\" number=\"555\" type=\"0\" label=\"私人\"/>"
    "<phone _id=\"2103\" number=\"666\" type=\"21\" label=\"车机\"/>"
    "<im _id=\"2301\" data=\"lisi_work\" type=\"3\" label=\"\" protocol=\"-1\" custom_protocol=\"Tamtalk\"/>"
    "<postal _id=\"2401\" address=\"上海\" type=\"2\" label=\"\"/>"
    "</contact>";

using data_test::ContactLines;

// A question as the message box shows it: its markup read, the words alone.
std::u16string Shown(const std::u16string& question) {
  std::u16string words;
  for (const TTextRun& run : ParseTextMarkup(question).runs) words += run.text;
  return words;
}

class ContactPageTest : public PhonePageTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PhonePageTest::SetUp());
    list = dynamic_cast<CContactList*>(PM().FindControl(u"contactlist"));
    info = dynamic_cast<CConstomInfoList*>(PM().FindControl(u"constomlist_info"));
    edit = dynamic_cast<CConstomEditList*>(PM().FindControl(u"constomlist_edit"));
    fresh = dynamic_cast<CConstomNewList*>(PM().FindControl(u"constomlist_new"));
    ASSERT_TRUE(list && info && edit && fresh);
  }
  // Opens the page; the agent lists kList.
  void Open() {
    agent.Reply("contact_list", kList);
    SelectOption(u"contact_optn");
    ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 5 && TabOf(u"tab_contact_load") == 0; }));
  }
  CControlUI* Row(int id) { return list->FindRowByUserData(DecimalText(id).c_str()); }
  CControlUI* Box(int id) { return RowPart(Row(id), u"contact_checkbox"); }
  std::u16string Part(CControlUI* row, const char16_t* name) {
    CControlUI* c = RowPart(row, name);
    return c ? c->GetText().str() : u"<missing>";
  }
  // Ticks 李四 and waits for the details view.
  void ShowLisi() {
    agent.Reply("contact_info", kLisiInfo);
    info->RemoveAll();  // what shows next is his
    Toggle(Box(2));
    ASSERT_TRUE(PumpUntil([&] { return info->GetCount() == 5; }));
    EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  }
  CControlUI* EditValue(const char16_t* row_id) { return RowPart(edit->FindRowByUserData(row_id), u"constom_value"); }
  std::u16string EditType(int row) {
    CControlUI* combo = RowPart(edit->GetItemAt(row), u"constomcbx");
    return combo ? combo->GetText().str() : u"<missing>";
  }
  bool Loading() { return PM().FindControl(u"contact_info_loading")->IsVisible(); }
  bool DetailsFailed() { return PM().FindControl(u"contact_info_failed")->IsVisible(); }
  // The next question box: its text kept in `asked`, answered OK or cancel.
  // (The script holds its own reference: one left unused by a failed test
  // never writes into a test that is gone.)
  void Questions(bool ok) {
    std::shared_ptr<std::vector<std::u16string>> texts = asked;
    host->PushModalScript([texts, ok](HWND h) {
      CPaintManagerUI* pm = CPaintManagerUI::GetManagerOf(h);
      texts->push_back(pm->FindControl(u"msglab")->GetText().str());
      ClickControl(*pm, ok ? u"okbtn" : u"cancelbtn");
    });
  }
  std::shared_ptr<std::vector<std::u16string>> asked = std::make_shared<std::vector<std::u16string>>();

  CContactList* list = nullptr;
  CConstomInfoList* info = nullptr;
  CConstomEditList* edit = nullptr;
  CConstomNewList* fresh = nullptr;
};

TEST_F(ContactPageTest, ListsContactsByInitialWithTheirNumbersAndPlainNames) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::vector<std::u16string> order;
  for (int i = 0; i < list->GetCount(); ++i) order.push_back(Part(list->GetItemAt(i), u"contact_name"));
  const std::vector<std::u16string> sorted_tail = {u"Alice Smith", u"李四", u"王小明", u"张三"};
  EXPECT_EQ(std::vector<std::u16string>(order.end() - 4, order.end()), sorted_tail);
  EXPECT_EQ(Row(3)->GetText(), u"A");
  EXPECT_EQ(Part(Row(1), u"phone_number"), u"13800138000, 010-62345678");
  EXPECT_EQ(Part(Row(4), u"phone_number"), u"");
  // A name that looks like markup is shown as it is.
  auto* name = static_cast<CLabelUI*>(RowPart(Row(5), u"contact_name")->GetInterface(u"Label"));
  EXPECT_EQ(name->GetText(), u"<b>Bo{c #FF0000}");
  EXPECT_FALSE(name->IsShowHtml());
  EXPECT_TRUE(static_cast<CCheckBoxUI*>(PM().FindControl(u"contact_chk")->GetInterface(u"CheckBox"))->IsEnabled());
  EXPECT_FALSE(Enabled(u"delcontact_btn"));
  // The new-contact form: two phones, an e-mail, a QQ account.
  ASSERT_EQ(fresh->GetCount(), 4);
  EXPECT_EQ(fresh->GetFixedHeight(), 4 * kFieldRowHeight);
  auto combo = [&](int i) { return static_cast<CComboUI*>(RowPart(fresh->GetItemAt(i), u"constomcbx")->GetInterface(u"Combo")); };
  EXPECT_EQ(combo(1)->GetText(), u"移动电话");
  EXPECT_EQ(combo(3)->GetText(), u"QQ");
}

TEST_F(ContactPageTest, DetailsShowOwnLabelsAndTheEditFormKeepsThemThroughASave) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  EXPECT_EQ(PM().FindSubControlByName(PM().FindControl(u"contact_info_view"), u"contact_name")->GetText(), u"李四");
  std::vector<std::u16string> names;
  for (int i = 0; i < info->GetCount(); ++i) names.push_back(Part(info->GetItemAt(i), u"constom_name"));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"移动电话:", u"私人:", u"车机:", u"工作地址:", u"Tamtalk:"}));

  Click(u"contactedit_btn");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  ASSERT_EQ(edit->GetCount(), 5);
  EXPECT_EQ(edit->GetFixedHeight(), 5 * kFieldRowHeight);
  EXPECT_EQ(edit->GetUserData(), u"2");
  // Saved unchanged: nothing to send.
  Click(u"cntacok_btn");
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(agent.Count("contact_edit"), 0);

  // Two values changed: only those entries go, each with its own label and protocol.
  Click(u"contactedit_btn");
  EditValue(u"2102")->SetText(u"5550");
  EditValue(u"2301")->SetText(u"lisi_home");
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == 1; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_edit")[0]),
            (std::vector<std::string>{
                "contact id=2 name=李四",
                "phone number=5550 type=0 label=私人 _id=2102 status=2",
                "im data=lisi_home type=3 label= protocol=-1 custom_protocol=Tamtalk _id=2301 status=2",
            }));
}

// A name of a million characters is listed whole and, the contact edited
// and saved, goes back to the phone whole.
TEST_F(ContactPageTest, AVeryLongNameIsSavedBackWhole) {
  // Each step over the million characters (the reply read, the row and the
  // form filled, the request written) takes seconds under the sanitizers on
  // a loaded machine: its waits have room for that.
  constexpr int kMillionCharactersMs = 120000;
  std::u16string name;
  while (name.size() < 1000000) name += u"很长的名字 Long Name ";
  name.resize(1000000);
  const std::string utf8 = CDuiString(name).ToUtf8();
  agent.Reply("contact_list", "<c i=\"9\" n=\"" + utf8 + "\"><p n=\"13512345678\"/></c>");
  SelectOption(u"contact_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1 && TabOf(u"tab_contact_load") == 0; },
                        kMillionCharactersMs));
  EXPECT_TRUE(Part(Row(9), u"contact_name") == name);
  agent.Reply("contact_info", "<contact id=\"9\" name=\"" + utf8 + "\">"
                              "<phone _id=\"901\" number=\"13512345678\" type=\"2\" label=\"\"/></contact>");
  Toggle(Box(9));
  ASSERT_TRUE(PumpUntil([&] { return info->GetCount() == 1; }, kMillionCharactersMs));
  Click(u"contactedit_btn");
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EditValue(u"901")->SetText(u"13512345679");
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == 1; }, kMillionCharactersMs));
  const std::vector<std::string> sent = ContactLines(agent.Requests("contact_edit")[0]);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0] == "contact id=9 name=" + utf8) << sent[0].size() << " bytes";
  EXPECT_EQ(sent[1], "phone number=13512345679 type=2 label= _id=901 status=2");
}

TEST_F(ContactPageTest, FieldRowsComeAndGoWithTheListHeight) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  Click(u"contactedit_btn");
  // A group chosen from the edit form's combo adds an empty row of it.
  auto* groups = static_cast<CComboUI*>(PM().FindControl(u"edit_constomcbx")->GetInterface(u"Combo"));
  groups->SelectItem(1);
  ASSERT_EQ(edit->GetCount(), 6);
  EXPECT_EQ(RowPart(edit->GetItemAt(5), u"constom_value")->GetUserData(), u"1");
  EXPECT_EQ(groups->GetCurSel(), -1);  // the same group can be added again
  for (int rows = 5; rows >= 0; --rows) {
    Click(RowPart(edit->GetItemAt(0), u"delconstom_btn"));
    EXPECT_EQ(edit->GetCount(), rows);
    EXPECT_EQ(edit->GetFixedHeight(), FieldListHeight(rows));
  }
  EXPECT_EQ(edit->GetFixedHeight(), 10);
}

// "添加项目" opens the contact menu at the button; the group chosen there
// becomes an empty row of the new-contact form.
TEST_F(ContactPageTest, TheAddItemMenuAddsTheChosenGroupToTheNewForm) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);
  const int rows = fresh->GetCount();
  CControlUI* add = PM().FindControl(u"add_constomitems");
  Click(add);
  CContactMenu* menu = OpenContactMenu();
  ASSERT_NE(menu, nullptr);
  RECT rc;
  GetWindowRect(menu->GetHWND(), &rc);
  POINT at = MakePoint(add->GetPos().left, add->GetPos().top);
  ClientToScreen(hwnd, &at);
  EXPECT_EQ(rc.left, at.x);
  EXPECT_EQ(rc.top, at.y);
  ASSERT_TRUE(ClickControl(menu->GetMenuList()->GetItemAt(3)));  // "地址"
  ASSERT_TRUE(PumpUntil([] { return OpenContactMenu() == nullptr; }));
  ASSERT_EQ(fresh->GetCount(), rows + 1);
  CControlUI* value = RowPart(fresh->GetItemAt(rows), u"constom_value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetUserData(), u"3");
}

TEST_F(ContactPageTest, LeavingAnEditAsksOnlyWhenSomethingChanged) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  Click(u"contactedit_btn");
  agent.Reply("contact_list", kList);
  list->GetItemAt(0)->SetUserData(u"stale");  // gone once the list is built again
  Click(u"refreshcontact_btn");  // unchanged: no question
  ASSERT_TRUE(PumpUntil([&] {
    return list->GetCount() == 5 && list->GetRowUserData(0) != u"stale" && TabOf(u"tab_contact_load") == 0;
  }));
  EXPECT_EQ(agent.Count("contact_list"), 2);
  EXPECT_TRUE(asked->empty());

  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  Click(u"contactedit_btn");
  PM().FindControl(u"edit_contactname")->SetText(u"李四四");
  Questions(true);
  Click(u"addcontact_btn");
  ASSERT_EQ((*asked), std::vector<std::u16string>{u"是否保存当前编辑内容？"});
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == 1; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_edit")[0])[0], "contact id=2 name=李四四");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);

  // Ticking another contact while an edit is open asks first (declined: nothing sent).
  // The form opens from 李四's details as the phone sent them again after the save.
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_info") == 3 && phone->FindContactById(2)->stale == 0; }));
  Click(u"contactedit_btn");  // the details still hold 李四
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EditValue(u"2101")->SetText(u"13900139999");
  Questions(false);
  Toggle(Box(3));
  ASSERT_EQ(asked->size(), 2u);
  EXPECT_EQ((*asked)[1], u"是否保存当前编辑内容？");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(agent.Count("contact_edit"), 1);
}

// The phone slow to send a contact's details: the details view shows the
// contact's name and that its details are coming, and 编辑 waits for them
// (the list's record has the numbers without their row ids and types, and
// a form of those would send each number as a new one); the form opens
// with the details, and a rename sends the name alone.
TEST_F(ContactPageTest, EditBeforeTheDetailsComeOpensTheFormWithThemAndARenameSendsNoNumber) {
  ASSERT_NO_FATAL_FAILURE(Open());
  agent.Hold("contact_info");
  Toggle(Box(1));
  ASSERT_TRUE(PumpUntil([&] { return agent.Waiting("contact_info") == 1; }));
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  EXPECT_EQ(PM().FindSubControlByName(PM().FindControl(u"contact_info_view"), u"contact_name")->GetText(), u"张三");
  EXPECT_EQ(info->TotalCount(), 0);
  EXPECT_TRUE(Loading());
  Click(u"contactedit_btn");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo) << "an edit form without the details";
  EXPECT_NE(edit->GetUserData().str(), u"1");

  agent.Reply("contact_info", kZhangInfo);
  agent.Release("contact_info");
  ASSERT_TRUE(PumpUntil([&] { return TabOf(u"contact_tab") == CContactDlg::kViewEdit && edit->TotalCount() == 2; }));
  EXPECT_FALSE(Loading());
  EXPECT_EQ(info->TotalCount(), 2);
  EXPECT_EQ(edit->GetRowUserData(0).str(), u"1101");
  EXPECT_EQ(EditType(0), u"移动电话");
  EXPECT_EQ(EditType(1), u"工作电话");
  PM().FindControl(u"edit_contactname")->SetText(u"张三丰");
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == 1; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_edit")[0]), std::vector<std::string>{"contact id=1 name=张三丰"});
}

// The phone answers "contact_info" with an error: the details view says
// so in place of its loading line, and 编辑, which waited for the details,
// waits no more; 编辑 then asks again and opens the form with them, and a
// contact shown again is asked for again.
TEST_F(ContactPageTest, DetailsThatFailAreToldAndAskedForAgain) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const data_test::AgentAnswer failure{data_test::AgentAnswer::kReply,
                                       "<?xml version=\"1.0\"?><response result=\"0\"/>"};
  agent.Set("contact_info", failure);
  agent.Hold("contact_info");
  Toggle(Box(1));
  ASSERT_TRUE(PumpUntil([&] { return agent.Waiting("contact_info") == 1; }));
  Click(u"contactedit_btn");
  EXPECT_TRUE(Loading());
  agent.Release("contact_info");
  ASSERT_TRUE(PumpUntil([&] { return DetailsFailed(); })) << "still: " << Loading();
  EXPECT_FALSE(Loading());
  EXPECT_EQ(PM().FindControl(u"contact_info_failed")->GetText(), u"读取联系人信息失败");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  EXPECT_EQ(PM().FindSubControlByName(PM().FindControl(u"contact_info_view"), u"contact_name")->GetText(), u"张三");

  agent.Reply("contact_info", kZhangInfo);
  Click(u"contactedit_btn");
  EXPECT_TRUE(Loading());
  EXPECT_FALSE(DetailsFailed());
  ASSERT_TRUE(PumpUntil([&] { return TabOf(u"contact_tab") == CContactDlg::kViewEdit && edit->TotalCount() == 2; }));
  EXPECT_EQ(agent.Count("contact_info"), 2);
  EXPECT_EQ(edit->GetRowUserData(0).str(), u"1101");

  // Another contact whose details fail, shown again.
  Toggle(Box(1));
  agent.Set("contact_info", failure);
  Toggle(Box(2));
  ASSERT_TRUE(PumpUntil([&] { return DetailsFailed(); }));
  Toggle(Box(2));
  agent.Reply("contact_info", kLisiInfo);
  Toggle(Box(2));
  EXPECT_TRUE(Loading());
  EXPECT_FALSE(DetailsFailed());
  ASSERT_TRUE(PumpUntil([&] { return info->TotalCount() == 5; }));
  EXPECT_FALSE(Loading());
  EXPECT_FALSE(DetailsFailed());
  EXPECT_EQ(agent.Count("contact_info"), 4);
}

// A late answer of the phone fills only the views of the contact it names:
// the phone holds its answer to a save of 张三 (or to 赵六 added, whose row
// a refresh brought meanwhile), the user edits a number of 李四, and the
// answer's details come: 李四's form keeps the change and 保存 sends it.
struct LateDetails {
  int id;
  std::u16string name;
  std::string info;  // the phone's "contact_info" of it once the command is done
};
struct LateAnswerCase {
  const char* name;
  const char* held;  // the command whose answer comes late
  // Starts the command (the page in the state Open leaves it); answers the
  // details the answer brings.
  std::function<LateDetails(ContactPageTest&)> start;
};

void PrintTo(const LateAnswerCase& c, std::ostream* os) { *os << c.name; }

class LateAnswer : public ContactPageTest, public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswer, FillsOnlyItsOwnContactsViewsAndLeavesAnotherEditAsTheUserMadeIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  agent.Hold(GetParam().held);
  const LateDetails late = GetParam().start(*this);
  ASSERT_TRUE(PumpUntil([&] { return agent.Waiting(GetParam().held) == 1; }));

  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  Click(u"contactedit_btn");
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EditValue(u"2101")->SetText(u"13900139999");
  agent.Reply("contact_info", late.info);
  agent.Release(GetParam().held);
  // The answer's details reached the page: the row shows them.
  ASSERT_TRUE(PumpUntil([&] {
    std::optional<ContactRecord> c = phone->FindContactById(late.id);
    return c && c->stale == 0 && Part(Row(late.id), u"contact_name") == late.name;
  }));
  PumpUntil([] { return false; }, 100);  // and anything it posted after

  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EXPECT_EQ(edit->GetUserData().str(), u"2");
  ASSERT_NE(EditValue(u"2101"), nullptr);
  EXPECT_EQ(EditValue(u"2101")->GetText(), u"13900139999");
  const int edits = agent.Count("contact_edit");
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == edits + 1; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_edit").back()),
            (std::vector<std::string>{"contact id=2 name=李四", "phone number=13900139999 type=2 label= _id=2101 status=2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Page, LateAnswer,
    ::testing::Values(
        LateAnswerCase{"a save",
                       "contact_edit",
                       [](ContactPageTest& t) {
                         t.agent.Reply("contact_info", kZhangInfo);
                         t.Toggle(t.Box(1));
                         EXPECT_TRUE(t.PumpUntil([&] { return t.info->GetUserData() == u"1" && t.info->TotalCount() == 2; }));
                         t.Click(u"contactedit_btn");
                         t.PM().FindControl(u"edit_contactname")->SetText(u"张三丰");
                         t.Click(u"cntacok_btn");
                         t.Toggle(t.Box(1));  // unticked: 李四 comes next
                         return LateDetails{1, u"张三丰",
                                            "<contact id=\"1\" name=\"张三丰\"><phone _id=\"1101\" "
                                            "number=\"13800138000\" type=\"2\" label=\"\"/></contact>"};
                       }},
        LateAnswerCase{"a contact added",
                       "contact_add",
                       [](ContactPageTest& t) {
                         t.PM().FindControl(u"new_contactname")->SetText(u"赵六");
                         RowPart(t.fresh->GetItemAt(0), u"constom_value")->SetText(u"021-5555");
                         t.agent.Reply("contact_add", "<contact id=\"9\"/>");
                         t.Click(u"cntacok_btn");
                         // A refresh meanwhile lists it (by the name the phone had first).
                         t.agent.Reply("contact_list", std::string(kList) + "<c i=\"9\" n=\"赵\"><p n=\"021-5555\"/></c>");
                         t.Click(u"refreshcontact_btn");
                         EXPECT_TRUE(t.PumpUntil([&] { return t.list->GetCount() == 6 && t.TabOf(u"tab_contact_load") == 0; }));
                         return LateDetails{9, u"赵六",
                                            "<contact id=\"9\" name=\"赵六\"><phone _id=\"9101\" "
                                            "number=\"021-5555\" type=\"1\" label=\"\"/></contact>"};
                       }}),
    testing_support::NumberedBy(&LateAnswerCase::name));

// A contact picked in the search while the edit form holds a change: the
// switch is asked, then once whether to save the edit (declined: nothing
// sent), and the picked contact's form opens.
TEST_F(ContactPageTest, ASearchPickDuringAnEditAsksToSaveItOnce) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ShowLisi());
  Click(u"contactedit_btn");
  EditValue(u"2101")->SetText(u"13900139999");
  Questions(true);   // switch
  Questions(false);  // save the edit
  Questions(false);  // asked again, should it be
  agent.Reply("contact_info", kZhangInfo);
  const std::u16string id = u"1";
  PM().SendNotify(PM().FindControl(u"contact_search_edit"), u"searchcontactitem_click", 0,
                  reinterpret_cast<LPARAM>(id.c_str()));
  ASSERT_TRUE(PumpUntil([&] { return edit->GetUserData() == u"1" && edit->TotalCount() == 2; }));
  host->DropModalScripts();
  EXPECT_EQ(*asked, (std::vector<std::u16string>{u"要切换至编辑所选联系人吗？系统会复制您到目前为止输入的所有信息。",
                                                 u"是否保存当前编辑内容？"}));
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EXPECT_EQ(agent.Count("contact_edit"), 0);
}

TEST_F(ContactPageTest, DeleteAsksWithTheFirstThreeNamesThenDeletesInTheBatchBox) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CConfigMgr::Instance()->SetContactTips(true);
  // Nothing ticked: nothing asked, nothing deleted.
  Click(u"delcontact_btn");
  EXPECT_TRUE(asked->empty());

  // Three ticked (in row order): all three named. Cancelled.
  for (int id : {3, 2, 4}) Toggle(Box(id));
  EXPECT_TRUE(Enabled(u"delcontact_btn"));
  Questions(false);
  Click(u"delcontact_btn");
  ASSERT_EQ(asked->size(), 1u);
  EXPECT_EQ((*asked)[0], u"您确定删除联系人\"Alice Smith, 李四, 王小明\"吗？");
  EXPECT_EQ(agent.Count("contact_del"), 0);

  // All five: the first three named and the count; deleted one by one.
  Toggle(PM().FindControl(u"contact_chk"));
  EXPECT_EQ(list->CheckedCount(), 5);
  const std::u16string first_three = Part(list->GetItemAt(0), u"contact_name") + u", " +
                                     Part(list->GetItemAt(1), u"contact_name") + u", " +
                                     Part(list->GetItemAt(2), u"contact_name");
  Questions(true);
  Click(u"delcontact_btn");
  ASSERT_EQ(asked->size(), 2u);
  // One of them is named "<b>Bo{c #FF0000}": shown as written.
  EXPECT_EQ(Shown((*asked)[1]), u"您确定删除\"" + first_three + u"\"等5个联系人吗？");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
  EXPECT_EQ(agent.Count("contact_del"), 5);
  EXPECT_FALSE(Enabled(u"delcontact_btn"));
  EXPECT_FALSE(Enabled(u"contact_chk"));
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);
  // The facade's delete answers true whatever the phone said.
  agent.Set("contact_del", {data_test::AgentAnswer::kReply, "<response result=\"0\"/>"});
  EXPECT_TRUE(phone->DeleteContact(3));
  EXPECT_EQ(agent.Count("contact_del"), 6);
}

// The phone goes away during a delete: the worker takes it per item, stops
// at the first item without it, and the box ends with what was done.
TEST_F(ContactPageTest, ADeleteStopsWhereThePhoneWentAway) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CConfigMgr::Instance()->SetContactTips(false);
  Toggle(PM().FindControl(u"contact_chk"));
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> worker_calls{0};
  SetPagePhoneSource([this, ui, &worker_calls]() -> std::shared_ptr<CPhone> {
    if (std::this_thread::get_id() == ui) return phone;
    return ++worker_calls == 1 ? phone : nullptr;
  });
  Click(u"delcontact_btn");  // back once the box has ended
  SetPagePhoneSource([this] { return phone; });
  EXPECT_EQ(worker_calls.load(), 2);
  EXPECT_EQ(agent.Count("contact_del"), 1);
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 4; }));
}

TEST_F(ContactPageTest, TheLetterShowsWhileScrollingAndHidesASecondAfter) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CControlUI* letter = PM().FindControl(u"contact_first_letter");
  ASSERT_FALSE(letter->IsVisible());
  list->Relayout();
  PM().SendNotify(list, DUI_MSGTYPE_SCROLL);
  EXPECT_TRUE(letter->IsVisible());
  const std::u16string top_letter = list->GetItemAt(0)->GetText().str();
  ASSERT_FALSE(top_letter.empty());
  EXPECT_EQ(letter->GetText().str(), top_letter);
  host->Advance(600);
  PM().SendNotify(list, DUI_MSGTYPE_SCROLL);  // the second starts again
  host->Advance(999);
  EXPECT_TRUE(letter->IsVisible());
  host->Advance(1);
  EXPECT_FALSE(letter->IsVisible());
}

TEST_F(ContactPageTest, SearchFillsThePopupAndSwitchesToEditCarryingTheNewForm) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CControlUI* search = PM().FindControl(u"contact_search_edit");
  ASSERT_NE(search, nullptr);
  CContactSearchMenu& popup = frame->Contact().SearchMenu();
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> shown;
  } cases[] = {
      {u"zz", {}},
      {u"LS", {u"李四  13900139000"}},
      {u"1111", {u"Alice Smith  +86 137 0000 1111"}},
      {u"张", {u"张三  13800138000"}},
  };
  for (const Case& c : cases) {
    search->SetText(c.text);
    PM().SendNotify(search, DUI_MSGTYPE_TEXTCHANGED);
    EXPECT_EQ(popup.Items(), c.shown) << CDuiString(c.text).ToUtf8();
    EXPECT_EQ(popup.IsVisible(), !c.shown.empty());
  }
  // A name that looks like markup is listed as it is.
  search->SetText(u"bo{");
  PM().SendNotify(search, DUI_MSGTYPE_TEXTCHANGED);
  EXPECT_EQ(popup.Items(), std::vector<std::u16string>{u"<b>Bo{c #FF0000}"});
  auto* rows = static_cast<CListUI*>(
      CPaintManagerUI::GetManagerOf(popup.GetHWND())->FindControl(u"menulist")->GetInterface(u"List"));
  ASSERT_NE(rows, nullptr);
  EXPECT_FALSE(rows->IsShowHtml());
  // A click elsewhere in the window hides it.
  ASSERT_TRUE(popup.IsVisible());
  ClickControl(PM(), u"contact_new_title");
  EXPECT_FALSE(popup.IsVisible());
  PM().SendNotify(search, DUI_MSGTYPE_TEXTCHANGED);
  ASSERT_TRUE(popup.IsVisible());

  // Typed into the new-contact form, then 李四 chosen: the typed phone joins his edit form.
  RowPart(fresh->GetItemAt(0), u"constom_value")->SetText(u"99887766");
  Questions(true);
  agent.Reply("contact_info", kLisiInfo);
  const std::u16string id = u"2";
  PM().SendNotify(search, u"searchcontactitem_click", 0, reinterpret_cast<LPARAM>(id.c_str()));
  ASSERT_EQ((*asked), std::vector<std::u16string>{u"要切换至编辑所选联系人吗？系统会复制您到目前为止输入的所有信息。"});
  ASSERT_TRUE(PumpUntil([&] { return edit->GetCount() == 6; }));
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EXPECT_EQ(TextOf(u"edit_contactname"), u"李四");
  EXPECT_EQ(RowPart(edit->GetItemAt(5), u"constom_value")->GetText(), u"99887766");
  EXPECT_EQ(edit->GetItemAt(5)->GetUserData(), u"0");  // a new entry of the contact
  EXPECT_FALSE(popup.IsVisible());
}

// Every contact ticked, a new one added: it comes unticked, and 全选 no
// longer shows every row ticked.
TEST_F(ContactPageTest, ANewContactIsAddedAndShownAndAPhoneRemovalClearsThePage) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"contact_chk")->GetInterface(u"CheckBox"));
  Toggle(all);
  ASSERT_TRUE(all->GetCheck());
  const int ticked = list->CheckedCount();
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);
  PM().FindControl(u"new_contactname")->SetText(u"赵六");
  RowPart(fresh->GetItemAt(0), u"constom_value")->SetText(u"021-5555");
  RowPart(fresh->GetItemAt(1), u"constom_value")->SetText(u"13600136000");
  agent.Reply("contact_add", "<contact id=\"9\"/>");
  agent.Reply("contact_info",
              "<contact id=\"9\" name=\"赵六\"><phone _id=\"9101\" number=\"021-5555\" type=\"1\" label=\"\"/>"
              "<phone _id=\"9102\" number=\"13600136000\" type=\"2\" label=\"\"/></contact>");
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 6; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_add")[0]),
            (std::vector<std::string>{"contact name=赵六", "phone number=021-5555 type=1 label=",
                                      "phone number=13600136000 type=2 label="}));
  EXPECT_EQ(Part(Row(9), u"phone_number"), u"021-5555, 13600136000");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  EXPECT_EQ(info->GetCount(), 2);
  EXPECT_EQ(list->CheckedCount(), ticked) << "the new contact came ticked";
  EXPECT_FALSE(all->GetCheck()) << "全选 shows the new contact ticked";

  SendMessage(hwnd, msg::kConnectionState, 0, 19);  // the phone is gone
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(info->GetUserData(), u"");
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);
}

// A long list fills a slice at a time, in the manager's order; "tick all"
// shows ticked only while every row, those to come included, is, and
// ticked while it fills it ticks the rows still to come.
TEST_F(ContactPageTest, ALongListFillsInSlicesAndTickAllReachesTheRowsToCome) {
  constexpr int kSlice = 100;
  constexpr int kContacts = kSlice + 50;
  list->SetFillSlice(kSlice, 0);
  const auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "C%04d", i);
    return std::string(text);
  };
  std::string xml;
  for (int i = kContacts; i >= 1; --i) xml += "<c i=\"" + std::to_string(i) + "\" n=\"" + name(i) + "\"/>";
  agent.Reply("contact_list", xml);
  SelectOption(u"contact_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->TotalCount() == kContacts && TabOf(u"tab_contact_load") == 0; }));
  ASSERT_TRUE(list->IsFilling());
  auto* all = static_cast<CCheckBoxUI*>(PM().FindControl(u"contact_chk"));
  EXPECT_TRUE(all->IsEnabled());
  for (int i = 0; i < list->GetCount(); ++i) Toggle(list->RowCheckBox(list->GetItemAt(i)));
  EXPECT_FALSE(all->GetCheck());  // every row there, but more are coming
  Toggle(all);
  EXPECT_TRUE(Enabled(u"delcontact_btn"));
  ASSERT_NO_FATAL_FAILURE(RunFill(list));
  ASSERT_EQ(list->GetCount(), kContacts);
  for (int i = 0; i < kContacts; ++i) ASSERT_EQ(Part(list->GetItemAt(i), u"contact_name"), AnsiToWString(name(i + 1)));
  EXPECT_EQ(list->CheckedCount(), kContacts);
  EXPECT_TRUE(all->GetCheck());
  Toggle(Box(kContacts));  // unticked: not all any more
  EXPECT_FALSE(all->GetCheck());
  EXPECT_EQ(list->CheckedCount(), kContacts - 1);
}


// ---------------- long lists and huge contacts ----------------

// A list of contacts "C0001".. filling in slices of 100, its first slice in.
class ContactFillTest : public ContactPageTest {
 public:
  static constexpr int kSlice = 100;
  static constexpr int kContacts = 3 * kSlice;
  static std::string Name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "C%04d", i);
    return text;
  }
  void OpenLong() {
    list->SetFillSlice(kSlice, 0);
    std::string xml;
    for (int i = kContacts; i >= 1; --i)
      xml += "<c i=\"" + std::to_string(i) + "\" n=\"" + Name(i) + "\"><p n=\"1380000" + std::to_string(i) + "\"/></c>";
    agent.Reply("contact_list", xml);
    SelectOption(u"contact_optn");
    ASSERT_TRUE(PumpUntil([&] { return list->TotalCount() == kContacts && TabOf(u"tab_contact_load") == 0; }));
    ASSERT_EQ(list->GetCount(), kSlice);
  }
  static std::string Info(int id, const std::string& name, const std::string& number) {
    return "<contact id=\"" + std::to_string(id) + "\" name=\"" + name + "\"><phone _id=\"" + std::to_string(id * 10) +
           "\" number=\"" + number + "\" type=\"2\" label=\"\"/></contact>";
  }
  std::u16string NameOf(int index) { return Part(list->GetItemAt(index), u"contact_name"); }
  bool Ticked(CControlUI* row) {
    CCheckBoxUI* box = list->RowCheckBox(row);
    return box && box->GetCheck();
  }
  bool Selected(CControlUI* row) {
    return static_cast<IListItemUI*>(row->GetInterface(u"ListItem"))->IsSelected();
  }
};

// The page reads the phone's list a record a row, as each row is built:
// the turn that lists the contacts copies the records of the first slice,
// not every contact, and the whole fill copies each contact once.
TEST_F(ContactFillTest, TheRowsReadTheirContactsAsTheyAreBuilt) {
  CContactMgr& contacts = *phone->ContactMgr();
  const int64_t before = contacts.RecordsCopied();
  ASSERT_NO_FATAL_FAILURE(OpenLong());
  EXPECT_LE(contacts.RecordsCopied() - before, kSlice) << "copied when the list was loaded";
  ASSERT_NO_FATAL_FAILURE(RunFill(list));
  ASSERT_EQ(list->GetCount(), kContacts);
  EXPECT_LE(contacts.RecordsCopied() - before, kContacts) << "copied for the whole fill";
  for (int i = 0; i < kContacts; ++i) {
    ASSERT_EQ(NameOf(i), AnsiToWString(Name(i + 1))) << i;
    ASSERT_EQ(Part(list->GetItemAt(i), u"phone_number"), AnsiToWString("1380000" + std::to_string(i + 1))) << i;
  }
}

// Ids a phone gives twice: each row shows its own contact.
TEST_F(ContactPageTest, RowsOfARepeatedIdShowTheirOwnContacts) {
  agent.Reply("contact_list", "<c i=\"5\" n=\"Bea\"><p n=\"2\"/></c><c i=\"5\" n=\"Al\"><p n=\"1\"/></c>");
  SelectOption(u"contact_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 2 && TabOf(u"tab_contact_load") == 0; }));
  EXPECT_EQ(Part(list->GetItemAt(0), u"contact_name"), u"Al");
  EXPECT_EQ(Part(list->GetItemAt(0), u"phone_number"), u"1");
  EXPECT_EQ(Part(list->GetItemAt(1), u"contact_name"), u"Bea");
  EXPECT_EQ(Part(list->GetItemAt(1), u"phone_number"), u"2");
}

void EditValueAt(ContactFillTest& t, int row, const char16_t* value) {
  RowPart(t.edit->GetItemAt(row), u"constom_value")->SetText(value);
}

// What reaches a contact whose row is still to come acts on its record:
// no row is built before its turn, and the list ends right.
struct FillCase {
  const char* name;
  // Acts while the list fills; answers the rows built when the page acted.
  std::function<int(ContactFillTest&)> act;
  // Checks the list once filled.
  std::function<void(ContactFillTest&)> check;
};

class ContactsDuringAFill : public ContactFillTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ContactsDuringAFill, ActOnTheRecordsToComeWithoutBuildingThem) {
  ASSERT_NO_FATAL_FAILURE(OpenLong());
  EXPECT_EQ(GetParam().act(*this), kSlice) << "rows built before their turn";
  ASSERT_NO_FATAL_FAILURE(RunFill(list));
  GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Page, ContactsDuringAFill,
    ::testing::Values(
        FillCase{"tick all then delete",
                 [](ContactFillTest& t) {
                   CConfigMgr::Instance()->SetContactTips(true);
                   t.Toggle(t.PM().FindControl(u"contact_chk"));
                   EXPECT_EQ(t.list->CheckedCount(), ContactFillTest::kContacts);
                   EXPECT_TRUE(t.Enabled(u"delcontact_btn"));
                   // The question comes once the ids are taken: the rows there then.
                   auto built = std::make_shared<int>(-1);
                   CContactList* list = t.list;
                   t.host->PushModalScript([built, list](HWND h) {
                     *built = list->GetCount();
                     ClickControl(*CPaintManagerUI::GetManagerOf(h), u"okbtn");
                   });
                   t.Click(u"delcontact_btn");
                   return *built;
                 },
                 [](ContactFillTest& t) {
                   EXPECT_TRUE(t.PumpUntil([&] { return t.list->TotalCount() == 0; }));
                   EXPECT_EQ(t.agent.Count("contact_del"), ContactFillTest::kContacts);
                   EXPECT_FALSE(t.Enabled(u"contact_chk"));
                 }},
        FillCase{"a contact to come picked in the search",
                 [](ContactFillTest& t) {
                   t.agent.Reply("contact_info", ContactFillTest::Info(250, "C0250", "13900000250"));
                   t.Questions(true);
                   const std::u16string id = u"250";
                   CControlUI* search = t.PM().FindControl(u"contact_search_edit");
                   t.PM().SendNotify(search, u"searchcontactitem_click", 0, reinterpret_cast<LPARAM>(id.c_str()));
                   const int built = t.list->GetCount();
                   EXPECT_TRUE(
                       t.PumpUntil([&] { return t.edit->GetUserData() == u"250" && t.edit->TotalCount() == 1; }));
                   EXPECT_EQ(t.TabOf(u"contact_tab"), CContactDlg::kViewEdit);
                   EXPECT_EQ(t.list->CheckedCount(), 1);
                   EXPECT_TRUE(t.Enabled(u"delcontact_btn"));
                   return built;
                 },
                 [](ContactFillTest& t) {
                   CControlUI* row = t.list->GetItemAt(249);
                   EXPECT_EQ(row->GetUserData(), u"250");
                   EXPECT_TRUE(t.Ticked(row));
                   EXPECT_TRUE(t.Selected(row));
                   EXPECT_EQ(t.list->GetCurSel(), 249);
                   EXPECT_EQ(t.list->CheckedCount(), 1);
                   // Saved as an edit of the picked contact.
                   EditValueAt(t, 0, u"13900000251");
                   t.Click(u"cntacok_btn");
                   EXPECT_TRUE(t.PumpUntil([&] { return t.agent.Count("contact_edit") == 1; }));
                 }},
        FillCase{"a contact added among the rows to come",
                 [](ContactFillTest& t) {
                   t.agent.Reply("contact_info", ContactFillTest::Info(9999, "C0200a", "13600000000"));
                   t.phone->RequestContactInfo(9999);  // the manager has it at position 200
                   EXPECT_TRUE(
                       t.PumpUntil([&] { return t.info->GetUserData() == u"9999" && t.info->TotalCount() == 1; }));
                   EXPECT_EQ(t.TabOf(u"contact_tab"), CContactDlg::kViewInfo);
                   EXPECT_EQ(t.list->TotalCount(), ContactFillTest::kContacts + 1);
                   return t.list->GetCount();
                 },
                 [](ContactFillTest& t) {
                   ASSERT_EQ(t.list->GetCount(), ContactFillTest::kContacts + 1);
                   CControlUI* row = t.list->GetItemAt(200);
                   EXPECT_EQ(row->GetUserData(), u"9999");
                   EXPECT_EQ(t.NameOf(199), u"C0200");
                   EXPECT_EQ(t.NameOf(201), u"C0201");
                   EXPECT_TRUE(t.Selected(row));
                   EXPECT_FALSE(t.Ticked(row));
                   EXPECT_EQ(t.list->GetCurSel(), 200);
                 }},
        FillCase{"a contact to come deleted",
                 [](ContactFillTest& t) {
                   EXPECT_TRUE(t.phone->DeleteContact(250));
                   EXPECT_TRUE(t.PumpUntil([&] { return t.list->TotalCount() == ContactFillTest::kContacts - 1; }));
                   return t.list->GetCount();
                 },
                 [](ContactFillTest& t) {
                   ASSERT_EQ(t.list->GetCount(), ContactFillTest::kContacts - 1);
                   EXPECT_EQ(t.list->IndexOfUserData(u"250"), -1);
                   EXPECT_EQ(t.NameOf(249), u"C0251");
                 }},
        FillCase{"a contact to come whose details arrive",
                 [](ContactFillTest& t) {
                   t.agent.Reply("contact_info", ContactFillTest::Info(250, "C0250", "021-250"));
                   t.phone->RequestContactInfo(250);
                   EXPECT_TRUE(t.PumpUntil([&] { return t.phone->FindContactById(250)->stale == 0; }));
                   t.PumpUntil([] { return false; }, 50);  // the page has had the news
                   return t.list->GetCount();
                 },
                 [](ContactFillTest& t) { EXPECT_EQ(t.Part(t.list->GetItemAt(249), u"phone_number"), u"021-250"); }}),
    testing_support::NumberedBy(&FillCase::name));

// A contact with three times the numbers the manager keeps: it keeps the
// first kMaxEntries (the rest stay on the phone), the details and the edit
// form fill a slice per turn in a list sized once, and a save while the form
// fills sends what the user changed only: nothing of the rows to come nor of
// what was left out. (The manager's bounds on far larger replies are
// tested beside the manager.)
TEST_F(ContactPageTest, AHugeContactFillsInSlicesAndItsSaveLosesNothing) {
  constexpr int kKept = static_cast<int>(CContactMgr::kMaxEntries);
  constexpr int kNumbers = 3 * kKept;
  constexpr int kSlice = 50;
  agent.Reply("contact_list", "<c i=\"7\" n=\"巨人\"><p n=\"100001\"/></c>");
  SelectOption(u"contact_optn");
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1 && TabOf(u"tab_contact_load") == 0; }));
  std::string xml = "<contact id=\"7\" name=\"巨人\">";
  for (int i = 1; i <= kNumbers; ++i)
    xml += "<phone _id=\"" + std::to_string(i) + "\" number=\"" + std::to_string(100000 + i) +
           "\" type=\"2\" label=\"\"/>";
  agent.Reply("contact_info", xml + "</contact>");
  info->SetFillSlice(kSlice, 0);
  edit->SetFillSlice(kSlice, 0);
  Toggle(Box(7));
  ASSERT_TRUE(PumpUntil([&] { return info->TotalCount() == kKept; }, 60000));
  EXPECT_EQ(info->GetCount(), kSlice);  // the rest between turns
  EXPECT_EQ(phone->FindContactById(7)->phones.size(), CContactMgr::kMaxEntries);
  ASSERT_NO_FATAL_FAILURE(RunFill(info));
  EXPECT_EQ(Part(info->GetItemAt(kKept - 1), u"constom_value"), AnsiToWString(std::to_string(100000 + kKept)));

  Click(u"contactedit_btn");
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EXPECT_EQ(edit->GetCount(), kSlice);
  EXPECT_EQ(edit->TotalCount(), kKept);
  EXPECT_EQ(edit->GetFixedHeight(), FieldListHeight(kKept));  // sized once, for every row
  Click(u"cntacok_btn");  // unchanged: nothing to send
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(agent.Count("contact_edit"), 0);

  Click(u"contactedit_btn");
  ASSERT_TRUE(edit->IsFilling());
  EditValue(u"3")->SetText(u"555");
  edit->AddEmptyField(kFieldEmail, 1);  // joins the fill, after its rows
  EXPECT_EQ(edit->TotalCount(), kKept + 1);
  EXPECT_EQ(edit->GetFixedHeight(), FieldListHeight(kKept + 1));
  Click(u"cntacok_btn");
  ASSERT_TRUE(PumpUntil([&] { return agent.Count("contact_edit") == 1; }));
  EXPECT_EQ(ContactLines(agent.Requests("contact_edit")[0]),
            (std::vector<std::string>{"contact id=7 name=巨人", "phone number=555 type=2 label= _id=3 status=2"}));
}

// An edit in progress while the list fills, and contacts added among the
// rows to come (1265): the save-edit question comes once, before the new
// row is selected, though the fill builds that row and another contact is
// added while it is up; the row selected then is the added one, and a
// later selection of it with a change in the form asks again.
TEST_F(ContactFillTest, ContactsAddedDuringAFillAskToSaveTheEditOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenLong());
  agent.Reply("contact_info", Info(1, "C0001", "13800001"));
  Toggle(Box(1));
  ASSERT_TRUE(PumpUntil([&] { return info->GetUserData() == u"1" && info->TotalCount() == 1; }));
  Click(u"contactedit_btn");
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EditValueAt(*this, 0, u"13800009");

  // Declined; while it is up, C0150a is added and the fill ends.
  std::shared_ptr<std::vector<std::u16string>> texts = asked;
  host->PushModalScript([this, texts](HWND h) {
    texts->push_back(CPaintManagerUI::GetManagerOf(h)->FindControl(u"msglab")->GetText().str());
    agent.Reply("contact_info", Info(9998, "C0150a", "13600000001"));
    phone->RequestContactInfo(9998);
    EXPECT_TRUE(PumpUntil([&] { return list->TotalCount() == kContacts + 2; }));
    for (int turn = 0; list->IsFilling() && turn < 10000; ++turn) host->Advance(1);
    EXPECT_FALSE(list->IsFilling());
    ClickControl(*CPaintManagerUI::GetManagerOf(h), u"cancelbtn");
  });
  Questions(false);  // one more, should it come
  agent.Reply("contact_info", Info(9999, "C0200a", "13600000000"));
  phone->RequestContactInfo(9999);
  ASSERT_TRUE(PumpUntil([&] { return info->GetUserData() == u"9999" && info->TotalCount() == 1; }));
  host->DropModalScripts();
  EXPECT_EQ(*asked, std::vector<std::u16string>{u"是否保存当前编辑内容？"});
  const int added = list->IndexOfUserData(u"9999");
  ASSERT_EQ(added, 201);
  EXPECT_EQ(list->GetCurSel(), added);
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewInfo);
  EXPECT_EQ(agent.Count("contact_edit"), 0);

  Click(u"contactedit_btn");
  ASSERT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewEdit);
  EditValueAt(*this, 0, u"13600000009");
  Questions(false);
  list->SelectItem(added);  // as a click on the row
  EXPECT_EQ(asked->size(), 2u) << "the row selected asked nothing";
  host->DropModalScripts();
}

// A burst of deleted contacts: their rows leave together once the queued
// messages are taken (a probe among the messages sees every row), and the
// ticked count, the delete button and "tick all" follow.
TEST_F(ContactFillTest, ABurstOfDeletionsLeavesInOnePassWithTheTickedCountKept) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int id : {1, 2, 3}) Toggle(Box(id));
  ASSERT_EQ(list->CheckedCount(), 3);
  int seen_midway = -1;
  for (int id : {1, 2, 4}) PostMessage(hwnd, msg::kContactDeleted, static_cast<WPARAM>(id), 0);
  PostCall(hwnd, [&] { seen_midway = list->GetCount(); });
  PostMessage(hwnd, msg::kContactDeleted, 5, 0);
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 1; }));
  EXPECT_EQ(seen_midway, 5);
  EXPECT_EQ(list->GetRowUserData(0), u"3");
  EXPECT_EQ(list->CheckedCount(), 1);
  EXPECT_TRUE(Enabled(u"delcontact_btn"));
  // The one row left is ticked: every row is, as "tick all" shows.
  EXPECT_TRUE(static_cast<CCheckBoxUI*>(PM().FindControl(u"contact_chk"))->GetCheck());
  Toggle(Box(3));
  EXPECT_EQ(list->CheckedCount(), 0);
  PostMessage(hwnd, msg::kContactDeleted, 3, 0);
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == 0; }));
  EXPECT_FALSE(Enabled(u"contact_chk"));
  EXPECT_EQ(TabOf(u"contact_tab"), CContactDlg::kViewNew);
}

// A contact added (1265) behind deletions still queued (1264): its
// position counts the rows the phone has by then, so the deletions leave
// the list first and the row lands at that position.
TEST_F(ContactPageTest, AContactAddedBehindQueuedDeletionsLandsAtItsPosition) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto ids = [this] {
    std::vector<std::u16string> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetRowUserData(i).str());
    return out;
  };
  std::vector<std::u16string> expected = ids();
  // The last contact's row leaves (the manager keeps the contact): it comes
  // back as the contact added below.
  const std::u16string added = expected.back();
  expected.pop_back();
  PostMessage(hwnd, msg::kContactDeleted, static_cast<WPARAM>(ParseInt(added.c_str())), 0);
  ASSERT_TRUE(PumpUntil([&] { return list->GetCount() == static_cast<int>(expected.size()); }));
  // The phone deletes its first contact, then adds one at position 2 of
  // what it has then; both messages are queued before the page takes any.
  const std::u16string deleted = expected.front();
  expected.erase(expected.begin());
  expected.insert(expected.begin() + 2, added);
  PostMessage(hwnd, msg::kContactDeleted, static_cast<WPARAM>(ParseInt(deleted.c_str())), 0);
  PostMessage(hwnd, msg::kContactAdded, static_cast<WPARAM>(ParseInt(added.c_str())), 2);
  ASSERT_TRUE(PumpUntil([&] { return list->IndexOfUserData(deleted.c_str()) < 0 && list->GetCount() == 4; }));
  EXPECT_EQ(ids(), expected);
  EXPECT_EQ(list->GetCurSel(), 2);
}

}  // namespace
}  // namespace page_test
