// CSmsDetaiList: the messages of one conversation as bubbles
// ("wnd_xml\smsdetails_item.xml"): "sms_addr" (the sender, "我" for the
// user's own), "sms_date", "sms_body" (a read-only multi-line edit sized to
// show its whole text, SmsBubbleText, line breaks included), delete button
// "sms_del_msg"; user data = message id, tag = 1 for a received message;
// the list's own user data = the conversation it shows.
//
// A conversation opens at its newest messages, scrolled to the newest, as
// it always did: the newest bubbles are built at once, as many as fill the
// list, and the older ones a slice per turn above them, the rows in view
// staying where they are while the rest comes. The messages are read from
// the phone a slice at a time, from the newest back (the ones just older
// than the oldest bubble there), so a bubble still to come is built from
// its message as the phone has it then; nothing forces the rest at once.
// Another conversation shown, or the list emptied, ends the fill; a message
// removed takes its row or its record read ahead; names joined rename the
// senders there and in the records read ahead. While the list is hidden
// nothing is built; shown again, it goes on. Each bubble's text is
// measured once, when its row is built (MeasureSmsBubble).
//
// Threading: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/sms_record.h"
#include "ui/controls/list_ui_ex.h"
#include "ui/pages/sms_lists.h"

class CSmsDetaiList : public CListUIEx {
 public:
  // Up to `count` messages of the conversation just older than its message
  // `before_id` (the newest when 0), oldest first, with where they start
  // (CPhone::GetSmsMessagesBefore); none when the conversation or that
  // message is gone (asked again on the next turn). `hint`: where they
  // started the last time.
  using MessageSource = std::function<std::optional<SmsMessageRange>(int32_t thread_id, int32_t before_id,
                                                                     size_t count, size_t hint)>;

  ~CSmsDetaiList() override;
  DuiLib::LPCTSTR GetClass() const override { return u"SmsDetailListUI"; }

  // Shows the conversation (its summary: id and name) from `source`, drafts
  // left out, dropping the conversation shown before with the bubbles it
  // had still to come. The list must be in a window (its timer builds the
  // older bubbles).
  void ShowConversation(const SmsThreadRecord& summary, MessageSource source);
  // Nothing shown: the rows, the bubbles still to come and the conversation.
  void Clear();
  // The conversation shown (the list's user data), 0 for none.
  int32_t ShownThread();
  // Older bubbles are still to come.
  bool FillingBubbles() const { return filling_; }
  // A message the phone removed: its row, or its record read ahead; false
  // when neither is here.
  bool RemoveMessage(int32_t message_id);
  // Names joined: when the conversation shown has a new name (`summary`),
  // every message of it has it (as the phone renames them); the received
  // ones' sender lines there change, and the records read ahead. Answers how
  // many rows changed; no bubble is built or measured again.
  int RenameSenders(const SmsThreadRecord& summary);

  // A slice builds at most `rows` bubbles and, with a budget, no further one
  // once it has taken `budget_ms` (kFillSlice and kFillBudgetMs unless set,
  // 0 for no budget).
  void SetBubbleSlice(int rows, int budget_ms = kFillBudgetMs) {
    slice_ = rows > 0 ? rows : 1;
    budget_ms_ = budget_ms > 0 ? budget_ms : 0;
  }

  void RemoveAll() override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void SetInternVisible(bool bVisible = true) override;

 private:
  static constexpr DuiLib::UINT kBubbleTimer = 0x534D;  // apart from the base list's timer
  static constexpr size_t kFirstRead = 32;             // messages read for the first slice at a time

  // The row of one message (null when it could not be built); not yet in
  // the list.
  DuiLib::CControlUI* BuildRow(const SmsRecord& message);
  // Builds the older bubbles next in line, newest first, and puts them above
  // the rows there in one go: the first slice as many as fill the list,
  // later ones a slice's worth; then the list's timer for the rest.
  void AddOlderBubbles(bool first);
  // Reads the messages older than the anchor (the oldest bubble built);
  // false when none could be read now.
  bool ReadAhead(size_t count);
  // Puts `rows` (oldest first) above the rows there, the rows in view
  // staying where they are (or, when all the rows were in view, the newest
  // at the bottom as when the conversation opened).
  void PutAbove(const std::vector<DuiLib::CControlUI*>& rows);
  // A message went: when the next read was to go on from it, it goes on
  // from the oldest bubble left.
  void FollowRemoval(int32_t message_id);
  void ArmTimer();
  void StopFill();

  DuiLib::CDialogBuilder builder_;
  bool parsed_ = false;
  MessageSource source_;
  bool filling_ = false;
  std::vector<SmsRecord> ahead_;   // read, their bubbles not built yet; oldest first, just older than the rows
  int32_t anchor_ = 0;             // the oldest message taken from ahead_ (the next read is older), 0 for none
  size_t ahead_first_ = SIZE_MAX;  // where the first of them is in the conversation (the hint of the next read)
  bool oldest_read_ = false;       // ahead_ begins with the conversation's oldest message
  std::u16string name_;            // the conversation's name, as the rows show it
  int font_height_ = 0;  // of the bubble's font, measured once per conversation
  int slice_ = kFillSlice;
  int budget_ms_ = kFillBudgetMs;
};
