// The SMS page's conversation list, what its rows show, and the texts and
// size of a message's bubble (the bubbles' list is in sms_details.h).
//
//   CSmsList       conversations ("wnd_xml\smslist_item.xml", rows of 62 px):
//                  "contact_name" (markup: the name, then the message count
//                  in grey; bold while the conversation has unread
//                  messages), "sms_content" (the newest text on one
//                  line, its line breaks as blanks), "sms_date",
//                  check box "sms_checkbox" (a "ListTick", which tells the
//                  list when it is ticked or unticked); user data =
//                  conversation id.
//
// A long list fills a slice of rows per turn, each row still to come named
// by its conversation id (CListUIEx::FillKeyedInSlices), so what reaches
// one (全选, a tick, the ticked ids 删除 takes, a removal) acts on its
// record and never builds it; the rows there are found by their
// conversation id through a map, never by walking them. The list keeps its
// count of ticked rows as boxes change (each box tells it) and rows come
// and go, and takes the conversations the phone removed in one pass on its
// next turn, however many arrived meanwhile.
//
// Text from the phone goes into markup only escaped; the bubble and the
// preview are plain text.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/data/sms_record.h"
#include "ui/controls/list_ui_ex.h"

constexpr int kSmsReceivedType = 1;
constexpr int kSmsDraftType = 3;

// Bubble of one message: `text_width` is the width of its widest line in
// the bubble's font, `font_height` that font's line height. The bubble has
// a line for every kBubbleTextWidth pixels of that width, and, given
// `lines_in` (the lines the text takes in a bubble of a width), as many
// more as its text takes in it: lines broken in the text, or wrapped
// where a word does not fit, are never cut off.
struct SmsBubble {
  int width;
  int height;
  int lines;
};
constexpr int kBubbleTextWidth = 319;
constexpr int kBubbleMaxWidth = 329;
constexpr int kBubbleMinHeight = 27;
constexpr int kBubbleRowExtra = 54;  // the row around the bubble
SmsBubble SmsBubbleSize(int text_width, int font_height, const std::function<int(int width)>& lines_in = nullptr);

// The bubble of `text` (as SmsBubbleText gives it; its lines end at "\n",
// and the bubble lays it out with DT_INDENTLINES, so that each line begins
// with the indent as the first one does) measured once: each line's width,
// its indent included, by `line_width`, one measurement a line; a line
// wider than the bubble's text area (the bubble's width less `padding`, the
// text padding left and right) is the only one laid out again, by
// `wrapped_lines` (the lines it takes in a width, its lines after the first
// indented too).
SmsBubble MeasureSmsBubble(const std::u16string& text, int font_height, int padding,
                           const std::function<int(const std::u16string& line)>& line_width,
                           const std::function<int(const std::u16string& line, int width)>& wrapped_lines);

// What a message's bubble shows: the indent of three blanks and the body
// (the bubble begins each of its lines with the indent: DT_INDENTLINES),
// whole up to kBubbleTextBound characters (above any real message: 255
// joined parts hold under 40,000), a longer one cut there (never inside a
// surrogate pair) and ended with "…" to show it was cut. The message itself
// keeps its whole body.
constexpr size_t kBubbleTextBound = 64000;
std::u16string SmsBubbleText(const std::u16string& body);

// "<f n>name</f>  <f 1>{c #666666}(count){/c}</f>": font 10 read, 3 unread;
// the name escaped.
std::u16string SmsThreadTitle(const std::u16string& name, int count, bool read);
// The sender line of a message: the address for a received one, else "我".
std::u16string SmsSenderText(int type, const std::u16string& address);
// Local time of seconds since 1970: "%Y/%m/%d" and "%Y/%m/%d %H:%M:%S".
std::u16string SmsDateText(int64_t seconds);
std::u16string SmsTimeText(int64_t seconds);

class CSmsList : public CListUIEx {
 public:
  // A conversation as the phone has it now, without its messages (none once
  // the phone no longer has it).
  using ThreadSource = std::function<std::optional<SmsThreadRecord>(int32_t thread_id)>;
  // Told, after a pass, which conversations it took out.
  using RemovedHandler = std::function<void(const std::vector<int32_t>& thread_ids)>;

  CSmsList();
  ~CSmsList() override;
  DuiLib::LPCTSTR GetClass() const override { return u"SmsListUI"; }

  // Lists the conversations `ids` in their order, a slice of rows per turn
  // (FillKeyedInSlices): each row takes its conversation from `source` when
  // it is built, names joined meanwhile included; one the phone no longer
  // has gets no row, one listed twice one row.
  void FillWithThreads(std::vector<int32_t> ids, ThreadSource source);
  // Fills the conversation's row again; false when it has none there (a
  // row still to come takes the conversation as it is when it is built).
  bool UpdateThread(const SmsThreadRecord& thread);
  // Names joined: the rows there of the renamed conversations (id and new
  // name) that do not show that name yet are filled again from `source`;
  // answers how many. Rows still to come take their conversations as they
  // are when built.
  int UpdateNames(const std::vector<std::pair<int32_t, std::u16string>>& renamed, const ThreadSource& source);
  // The conversation's row, or null (none, or still to come).
  DuiLib::CControlUI* RowOf(int32_t thread_id) const;

  // A conversation the phone removed: its row, or its record among the rows
  // still to come, goes in one pass with every other one queued by then, in
  // a call posted to the window (so after the messages queued before it);
  // the handler hears of them after the pass.
  void QueueRemoval(int32_t thread_id);
  void SetRemovedHandler(RemovedHandler handler) { removed_handler_ = std::move(handler); }
  bool RemovalsQueued() const { return !queued_removals_.empty(); }

  // The ticked rows, those still to come included: the base's kept count.
  int TickedCount() const { return CheckedCount(); }

  void RemoveAll() override;

  // Removals taken in one pass per posted turn.
  static constexpr size_t kRemovalSlice = 4096;

 private:
  struct Row {
    DuiLib::CControlUI* row = nullptr;
    std::u16string name;  // the name the row shows
  };
  bool AddThread(const SmsThreadRecord& thread);
  void FillRow(DuiLib::CControlUI* row, const SmsThreadRecord& thread);
  // Takes the first `limit` removals queued out in one pass.
  void ApplyRemovals(size_t limit);
  // A turn of removals posted to the window (at once without one).
  void PostTurn();
  void TakeTurn();
  // Forgets the rows there (the list is emptied).
  void ForgetRows();

  DuiLib::CDialogBuilder builder_;
  bool parsed_ = false;
  std::unordered_map<int32_t, Row> rows_;  // the rows there, by conversation id
  std::vector<int32_t> queued_removals_;
  RemovedHandler removed_handler_;
  bool turn_posted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once the list is gone (a posted turn)
};
