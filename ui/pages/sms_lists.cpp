/*
 * Formats the texts an SMS row and bubble show, measures a message bubble from its lines' widths,
 * and runs the conversation list. CSmsList builds rows in slices keyed by conversation id, asking
 * a ThreadSource for each record only when its row is built. It keeps rows_ mapping each built id
 * to its row and shown name. Removals queue up and leave in posted turns of at most kRemovalSlice,
 * after which the removed handler hears the ids. The shared alive_ flag lets a turn posted before
 * destruction do nothing.
 */
#include "ui/pages/sms_lists.h"

#include <time.h>

#include <algorithm>
#include <unordered_set>

#include "ui/pages/contact_fields.h"
#include "ui/pages/page_phone.h"

using namespace DuiLib;

namespace {

constexpr const char16_t* kThreadRowLayout = u"wnd_xml\\smslist_item.xml";
constexpr const char16_t* kBubbleIndent = u"   ";

std::u16string LocalTime(int64_t seconds, const char* format) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // A time localtime_r cannot convert gives an empty string, as does a format strftime cannot fit
  // in 80 bytes (n is 0).
  if (localtime_r(&t, &local) == nullptr) return std::u16string();
  char text[80];
  const size_t n = strftime(text, sizeof text, format, &local);
  // Each byte is widened to one char16_t, which holds for the digit-and-separator formats used
  // here.
  return std::u16string(text, text + n);
}

void SetPartText(CControlUI* row, LPCTSTR name, const std::u16string& text) {
  if (CControlUI* c = RowPart(row, name)) c->SetText(text.c_str());
}

}  // namespace

SmsBubble SmsBubbleSize(int text_width, int font_height, const std::function<int(int width)>& lines_in) {
  int width = std::max(text_width, 0);
  if (width < kBubbleTextWidth) width = std::min(width + 30, kBubbleTextWidth);
  SmsBubble bubble;
  bubble.width = std::min(width, kBubbleMaxWidth);
  bubble.lines = std::max((width + kBubbleTextWidth - 1) / kBubbleTextWidth, 1);
  // The callback can only raise the line count, never lower it below the width-based estimate.
  if (lines_in) bubble.lines = std::max(bubble.lines, lines_in(bubble.width));
  bubble.height = std::max(bubble.lines * font_height + 10, kBubbleMinHeight);
  return bubble;
}

SmsBubble MeasureSmsBubble(const std::u16string& text, int font_height, int padding,
                           const std::function<int(const std::u16string& line)>& line_width,
                           const std::function<int(const std::u16string& line, int width)>& wrapped_lines) {
  // The lines as the bubble lays them out: apart at "\n", a "\r" taking no
  // room, each after the first beginning with the indent that begins the
  // text (DT_INDENTLINES).
  const std::u16string indent = text.substr(0, std::min(text.find_first_not_of(u' '), kMaxLineIndent));
  std::vector<std::u16string> lines(1);
  for (char16_t c : text) {
    if (c == u'\n') lines.emplace_back(indent);
    else if (c != u'\r') lines.back() += c;
  }
  std::vector<int> widths;
  widths.reserve(lines.size());
  int widest = 0;
  for (const std::u16string& line : lines) {
    // An empty line counts as width 0 without being measured.
    widths.push_back(line.empty() ? 0 : line_width(line));
    widest = std::max(widest, widths.back());
  }
  // Widths are measured once here and reused, so only lines wider than the text area (bubble width
  // less padding) call wrapped_lines. Each counts at least one line.
  return SmsBubbleSize(widest, font_height, [&](int width) {
    const int area = width - padding;
    int taken = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      taken += widths[i] <= area ? 1 : std::max(1, wrapped_lines(lines[i], area));
    return taken;
  });
}

std::u16string SmsBubbleText(const std::u16string& body) {
  // The indent goes in front of the cut body, so the bound applies to the body alone.
  return kBubbleIndent + CutWithEllipsis(body, kBubbleTextBound);
}

std::u16string SmsThreadTitle(const std::u16string& name, int count, bool read) {
  CDuiString title;
  title.Format(u"<f %d>%s</f>  <f 1>{c #666666}(%d){/c}</f>", read ? 10 : 3, EscapeMarkup(name.c_str()).GetData(),
               count);
  return title.str();
}

std::u16string SmsSenderText(int type, const std::u16string& address) {
  // Any type other than kSmsReceivedType, drafts included, shows "我".
  return type == kSmsReceivedType ? address : u"我";
}

std::u16string SmsDateText(int64_t seconds) { return LocalTime(seconds, "%Y/%m/%d"); }
std::u16string SmsTimeText(int64_t seconds) { return LocalTime(seconds, "%Y/%m/%d %H:%M:%S"); }

// ---------------- conversations ----------------

CSmsList::CSmsList() { SetCheckedCountKept(true); }

// A turn posted earlier holds its own copy of alive_ and skips TakeTurn once this is false.
CSmsList::~CSmsList() { *alive_ = false; }

void CSmsList::FillWithThreads(std::vector<int32_t> ids, ThreadSource source) {
  RemoveAll();
  auto order = std::make_shared<std::vector<int32_t>>();
  std::vector<std::u16string> keys;
  std::unordered_set<int32_t> listed;
  for (int32_t id : ids) {
    // A repeated id keeps only its first position. Keys and order stay index-aligned for the slice
    // callback.
    if (!listed.insert(id).second) continue;
    order->push_back(id);
    keys.push_back(DecimalText(id));
  }
  FillKeyedInSlices(std::move(keys), [this, order, source = std::move(source)](int item) {
    if (!source) return;
    // The record is read when the row is built, so a conversation gone by then gets no row. A null
    // source builds none.
    if (std::optional<SmsThreadRecord> thread = source((*order)[static_cast<size_t>(item)])) AddThread(*thread);
  });
}

bool CSmsList::AddThread(const SmsThreadRecord& thread) {
  // A second record for a listed conversation, or a layout that fails to build, adds nothing and
  // answers false.
  if (rows_.count(thread.thread_id) > 0) return false;
  CControlUI* row = AddRowFromLayout(builder_, parsed_, kThreadRowLayout);
  if (!row) return false;
  // The map entry must exist before FillRow, which records the shown name only when the entry
  // points at this row.
  rows_[thread.thread_id].row = row;  // its box tells the list from now on
  FillRow(row, thread);
  return true;
}

bool CSmsList::UpdateThread(const SmsThreadRecord& thread) {
  CControlUI* row = RowOf(thread.thread_id);
  if (!row) return false;
  FillRow(row, thread);
  return true;
}

CControlUI* CSmsList::RowOf(int32_t thread_id) const {
  const auto it = rows_.find(thread_id);
  return it == rows_.end() ? nullptr : it->second.row;
}

int CSmsList::UpdateNames(const std::vector<std::pair<int32_t, std::u16string>>& renamed,
                          const ThreadSource& source) {
  int redone = 0;
  for (const auto& [thread_id, name] : renamed) {
    const auto it = rows_.find(thread_id);
    // Rows already showing the new name, and rows still to come, are skipped.
    if (it == rows_.end() || it->second.name == name || !source) continue;
    const std::optional<SmsThreadRecord> thread = source(thread_id);
    if (!thread) continue;
    FillRow(it->second.row, *thread);
    ++redone;
  }
  return redone;
}

void CSmsList::FillRow(CControlUI* row, const SmsThreadRecord& thread) {
  const std::u16string id = DecimalText(thread.thread_id);
  // Only last_read 1 counts as read. Any other value shows the title in font 3 and the preview in
  // font 2.
  const bool read = thread.last_read == 1;
  row->SetUserData(id.c_str());
  const auto it = rows_.find(thread.thread_id);
  if (it != rows_.end() && it->second.row == row) it->second.name = thread.address;
  if (CControlUI* box = RowPart(row, u"sms_checkbox")) {
    box->SetUserData(id.c_str());
    // The box carries its row's pointer in its tag and the conversation id in its user data.
    box->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
  if (CControlUI* name = RowPart(row, u"contact_name")) {
    if (auto* label = static_cast<CLabelUI*>(name->GetInterface(u"Label"))) label->SetShowHtml(true);
    name->SetText(SmsThreadTitle(thread.address, thread.message_count, read).c_str());
  }
  if (CControlUI* content = RowPart(row, u"sms_content")) {
    if (auto* label = static_cast<CLabelUI*>(content->GetInterface(u"Label"))) {
      label->SetShowHtml(false);
      label->SetFont(read ? 1 : 2);
    }
    // One line: the text's line breaks become blanks.
    std::u16string preview = thread.snippet;
    // Only "\n" becomes a blank. A "\r" stays in the preview.
    std::replace(preview.begin(), preview.end(), u'\n', u' ');
    content->SetText(preview.c_str());
  }
  SetPartText(row, u"sms_date", SmsDateText(thread.last_date));
}

// ---------------- rows leaving ----------------

void CSmsList::RemoveAll() {
  // Clearing the queue too makes a turn already posted find nothing to remove.
  ForgetRows();
  CListUIEx::RemoveAll();
}

void CSmsList::ForgetRows() {
  rows_.clear();
  queued_removals_.clear();
}

void CSmsList::QueueRemoval(int32_t thread_id) {
  queued_removals_.push_back(thread_id);
  PostTurn();
}

void CSmsList::PostTurn() {
  // At most one turn is posted at a time. TakeTurn clears the flag before it works.
  if (turn_posted_) return;
  std::shared_ptr<bool> alive = alive_;
  const HWND window = m_pManager ? m_pManager->GetPaintWindow() : 0;
  turn_posted_ = window && PostCall(window, [this, alive] {
    if (*alive) TakeTurn();
  });
  // When PostCall fails or there is no window, the whole queue drains here synchronously.
  if (turn_posted_) return;
  // No window to post to: at once.
  while (!queued_removals_.empty()) ApplyRemovals(queued_removals_.size());
}

void CSmsList::TakeTurn() {
  turn_posted_ = false;
  // Example: 10000 queued removals leave in three turns of 4096, 4096 and 1808.
  ApplyRemovals(kRemovalSlice);
  if (!queued_removals_.empty()) PostTurn();
}

void CSmsList::ApplyRemovals(size_t limit) {
  if (queued_removals_.empty()) return;
  const size_t n = std::min(limit, queued_removals_.size());
  std::vector<int32_t> removed(queued_removals_.begin(), queued_removals_.begin() + static_cast<long>(n));
  // Removals leave in the order they were queued.
  queued_removals_.erase(queued_removals_.begin(), queued_removals_.begin() + static_cast<long>(n));
  std::vector<std::u16string> keys;
  keys.reserve(removed.size());
  for (int32_t id : removed) {
    rows_.erase(id);
    keys.push_back(DecimalText(id));
  }
  // The rows there in one pass, the records of those still to come dropped.
  RemoveRowsByUserData(keys);
  // The handler runs only after the rows and the map entries are gone.
  if (removed_handler_) removed_handler_(removed);
}
