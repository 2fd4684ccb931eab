#include "ui/pages/sms_details.h"

#include <algorithm>

#include "qenui/core/UIText.h"
#include "ui/pages/contact_fields.h"
#include "ui/pages/page_phone.h"

using namespace DuiLib;

namespace {

constexpr const char16_t* kMessageRowLayout = u"wnd_xml\\smsdetails_item.xml";
constexpr DWORD kOwnSenderColor = 0xFF0084D2;
constexpr const char16_t* kReceivedBubble = u"file='png/msg_normbk.png' source='0,0,329,36' corner='10,10,10,10'";
constexpr const char16_t* kSentBubble = u"file='png/msg_hotbk.png' source='0,0,329,36' corner='10,10,10,10'";
constexpr long kUnboundedHeight = 1L << 30;  // a box that holds every line

void SetPartText(CControlUI* row, LPCTSTR name, const std::u16string& text) {
  if (CControlUI* c = RowPart(row, name)) c->SetText(text.c_str());
}

// The height a row takes in the list, its padding included.
int PlaceOf(CControlUI* row) {
  const RECT pad = row->GetPadding();
  return static_cast<int>(row->GetFixedHeight() + pad.top + pad.bottom);
}

IListItemUI* ItemOf(CControlUI* row) {
  return row ? static_cast<IListItemUI*>(row->GetInterface(u"ListItem")) : nullptr;
}

}  // namespace

CSmsDetaiList::~CSmsDetaiList() = default;

int32_t CSmsDetaiList::ShownThread() { return static_cast<int32_t>(ParseInt(GetUserData())); }

void CSmsDetaiList::ShowConversation(const SmsThreadRecord& summary, MessageSource source) {
  RemoveAll();
  SetUserData(DecimalText(summary.thread_id).c_str());
  source_ = std::move(source);
  name_ = summary.address;
  filling_ = true;
  font_height_ = 0;
  AddOlderBubbles(true);
  // The newest at the bottom, scrolled into view and selected.
  Relayout();
  if (GetCount() > 0) SelectItem(GetCount() - 1);
}

void CSmsDetaiList::Clear() {
  RemoveAll();
  SetUserData(u"");
}

void CSmsDetaiList::RemoveAll() {
  StopFill();
  CListUIEx::RemoveAll();
}

void CSmsDetaiList::StopFill() {
  filling_ = false;
  source_ = nullptr;
  std::vector<SmsRecord>().swap(ahead_);
  anchor_ = 0;
  ahead_first_ = SIZE_MAX;
  oldest_read_ = false;
  ArmTimer();
}

bool CSmsDetaiList::RemoveMessage(int32_t message_id) {
  const std::u16string id = DecimalText(message_id);
  for (int i = 0; i < GetCount(); ++i) {
    if (CompareNoCase(GetItemAt(i)->GetUserData(), id.c_str()) != 0) continue;
    RemoveAt(i);
    FollowRemoval(message_id);
    return true;
  }
  const auto it =
      std::find_if(ahead_.begin(), ahead_.end(), [message_id](const SmsRecord& m) { return m.id == message_id; });
  const bool read_ahead = it != ahead_.end();
  if (read_ahead) ahead_.erase(it);
  FollowRemoval(message_id);
  return read_ahead;
}

void CSmsDetaiList::FollowRemoval(int32_t message_id) {
  // The next read goes on from the oldest bubble left.
  if (message_id == anchor_ && ahead_.empty()) anchor_ = GetCount() > 0 ? IdOf(GetItemAt(0)) : 0;
}

int CSmsDetaiList::RenameSenders(const SmsThreadRecord& summary) {
  if (summary.thread_id != ShownThread() || summary.address.empty() || summary.address == name_) return 0;
  name_ = summary.address;
  for (SmsRecord& m : ahead_) m.address = name_;
  int changed = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* row = GetItemAt(i);
    if (row->GetTag() != 1) continue;  // the user's own: "我"
    CControlUI* sender = RowPart(row, u"sms_addr");
    if (!sender || sender->GetText() == name_.c_str()) continue;
    sender->SetText(name_.c_str());
    ++changed;
  }
  return changed;
}

CControlUI* CSmsDetaiList::BuildRow(const SmsRecord& message) {
  CControlUI* row =
      parsed_ ? builder_.Create(this, m_pManager) : builder_.Create(kMessageRowLayout, nullptr, this, m_pManager);
  if (!row) return nullptr;
  parsed_ = true;
  const bool received = message.type == kSmsReceivedType;
  row->SetUserData(DecimalText(message.id).c_str());
  row->SetTag(received ? 1 : 0);
  if (CControlUI* addr = RowPart(row, u"sms_addr")) {
    addr->SetText(SmsSenderText(message.type, message.address).c_str());
    if (!received)
      if (auto* label = static_cast<CLabelUI*>(addr->GetInterface(u"Label"))) label->SetTextColor(kOwnSenderColor);
  }
  if (CControlUI* del = RowPart(row, u"sms_del_msg")) del->SetUserData(DecimalText(message.id).c_str());
  SetPartText(row, u"sms_date", SmsTimeText(message.date));
  // The sender's own messages keep to the right.
  if (CControlUI* pad = RowPart(row, u"sms_own_pad")) pad->SetVisible(!received);
  CControlUI* body = RowPart(row, u"sms_body");
  if (!body) return row;
  const std::u16string text = SmsBubbleText(message.body);
  body->SetText(text.c_str());
  // The indent begins each line of the bubble, so that its lines, broken or
  // wrapped, begin at one place. The bubble's text measured once, in the
  // font and style the edit lays it out with (plain text, inside its text
  // padding).
  auto* label = static_cast<CLabelUI*>(body->GetInterface(u"Label"));
  const UINT style = (label ? label->GetTextStyle() : static_cast<UINT>(DT_WORDBREAK)) | DT_INDENTLINES;
  if (label) label->SetTextStyle(style);
  const int font = label ? label->GetFont() : -1;
  const RECT pad = label ? label->GetTextPadding() : RECT();
  CPaintManagerUI* pm = m_pManager;
  SmsBubble bubble = SmsBubbleSize(0, 16);
  if (pm) {
    if (font_height_ == 0) font_height_ = static_cast<int>(pm->MeasureText(u"x", font).cy);
    const FontResolver fonts = [pm](int i) { return *pm->GetFontInfo(i); };
    const TextMeasure measure = [](const std::u16string& t, const TFontInfo& f) {
      return CPaintManagerUI::GetHost()->MeasureText(t, f);
    };
    const TFontInfo face = fonts(font);
    bubble = MeasureSmsBubble(
        text, font_height_, static_cast<int>(pad.left + pad.right),
        [&](const std::u16string& line) { return static_cast<int>(measure(line, face).cx); },
        [&](const std::u16string& line, int width) {
          const RECT box = MakeRect(0, 0, width, kUnboundedHeight);
          return LayoutText(PlainTextRuns(line), box, style, font, 0, fonts, measure).lines;
        });
  }
  body->SetFixedWidth(bubble.width);
  body->SetFixedHeight(bubble.height);
  body->SetBkImage(received ? kReceivedBubble : kSentBubble);
  row->SetFixedHeight(bubble.height + kBubbleRowExtra);
  return row;
}

bool CSmsDetaiList::ReadAhead(size_t count) {
  // The messages just older than the oldest bubble built (the newest when
  // there is none); drafts are skipped, read past when a read held only them.
  int32_t before = anchor_;
  size_t hint = ahead_first_;
  while (ahead_.empty() && !oldest_read_) {
    std::optional<SmsMessageRange> range = source_ ? source_(ShownThread(), before, count, hint) : std::nullopt;
    if (!range) return false;
    ahead_first_ = range->first;
    oldest_read_ = range->first == 0;
    if (range->messages.empty()) break;
    before = range->messages.front().id;
    hint = range->first;
    for (SmsRecord& m : range->messages)
      if (m.type != kSmsDraftType) ahead_.push_back(std::move(m));
  }
  return true;
}

void CSmsDetaiList::AddOlderBubbles(bool first) {
  if (!filling_ || (!first && !IsVisible())) {  // hidden: nothing is built until it shows again
    ArmTimer();
    return;
  }
  // The first slice fills the list's height (the window's when the list has
  // none yet); later ones take a slice's worth within the budget, on the
  // window's clock as its timers.
  long view = 0;
  if (first) {
    view = GetList()->GetPos().Height();
    if (view <= 0 && m_pManager) view = m_pManager->GetClientSize().cy;
  }
  const uint64_t end = GetTickCount64() + static_cast<uint64_t>(budget_ms_);
  std::vector<CControlUI*> rows;  // newest first
  long height = 0;
  for (;;) {
    if (ahead_.empty()) {
      if (oldest_read_) {
        filling_ = false;
        break;
      }
      if (!ReadAhead(first ? kFirstRead : static_cast<size_t>(slice_))) break;  // asked again on the next turn
      continue;
    }
    const bool done = first ? !rows.empty() && height >= view
                            : static_cast<int>(rows.size()) >= slice_ ||
                                  (budget_ms_ > 0 && !rows.empty() && GetTickCount64() >= end);
    if (done) break;
    const SmsRecord message = std::move(ahead_.back());
    ahead_.pop_back();
    anchor_ = message.id;
    if (CControlUI* row = BuildRow(message)) {
      rows.push_back(row);
      height += PlaceOf(row);
    }
  }
  std::reverse(rows.begin(), rows.end());
  PutAbove(rows);
  ArmTimer();
}

void CSmsDetaiList::PutAbove(const std::vector<CControlUI*>& rows) {
  if (rows.empty()) return;
  CScrollBarUI* bar = GetVerticalScrollBar();
  const int range = bar ? bar->GetScrollRange() : 0;
  const bool above_others = GetCount() > 0;
  int added = 0;
  const int padding = GetList()->GetChildPadding();
  for (CControlUI* row : rows) added += PlaceOf(row) + padding;
  if (!GetList()->AddItemsAt(rows, 0)) {
    for (CControlUI* row : rows) delete row;
    return;
  }
  for (CControlUI* row : rows)
    if (IListItemUI* item = ItemOf(row)) item->SetOwner(this);
  // Every row moved down: numbered again when a number is next read, once
  // for any number of slices before it.
  ReIndex(0);
  if (m_iCurSel >= 0) m_iCurSel += static_cast<int>(rows.size());
  if (!bar || !above_others) return;
  if (range > 0) {
    // The content grew by `added` above the rows there: the range and the
    // place in it grow as much, so the rows in view stay in view (laid out
    // at the next paint, as the rows just added).
    CContainerUI* owner = bar->GetOwner();
    bar->SetOwner(nullptr);
    const int pos = bar->GetScrollPos();
    bar->SetScrollRange(range + added);
    bar->SetScrollPos(pos + added);
    bar->SetOwner(owner);
  } else {
    // Every row was in view: the newest stay at the bottom.
    Relayout();
    SetScrollPos(MakeSize(0, GetScrollRange().cy));
  }
}

void CSmsDetaiList::ArmTimer() {
  if (!m_pManager) return;
  // Due a moment from now: the loop goes round (input, painting) between two slices.
  if (filling_ && IsVisible()) m_pManager->SetTimer(this, kBubbleTimer, 1);
  else m_pManager->KillTimer(this, kBubbleTimer);
}

void CSmsDetaiList::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kBubbleTimer) {
    AddOlderBubbles(false);
    return;
  }
  CListUIEx::DoEvent(event);
}

void CSmsDetaiList::SetInternVisible(bool bVisible) {
  CListUIEx::SetInternVisible(bVisible);
  ArmTimer();
}
