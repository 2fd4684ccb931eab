// The two lists of the SMS page and what their rows show.
//
//   CSmsList       conversations ("wnd_xml\smslist_item.xml", rows of 62 px):
//                  "contact_name" (markup: the name, then the message count
//                  in grey; bold while the conversation has unread
//                  messages), "sms_content" (the newest text on one
//                  line, its line breaks as blanks), "sms_date",
//                  check box "sms_checkbox"; user data = conversation id.
//   CSmsDetaiList  the messages of one conversation as bubbles
//                  ("wnd_xml\smsdetails_item.xml"): "sms_addr" (the sender,
//                  "我" for the user's own), "sms_date", "sms_body" (a
//                  read-only multi-line edit sized to show its whole
//                  text, SmsBubbleText, line breaks included), delete button
//                  "sms_del_msg"; user data = message id; the list's own
//                  user data = the conversation it shows.
//
// Text from the phone goes into markup only escaped; the bubble and the
// preview are plain text.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// What a message's bubble shows: the indent of three blanks and the body,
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
  ~CSmsList() override;
  DuiLib::LPCTSTR GetClass() const override { return u"SmsListUI"; }
  bool AddThread(const SmsThreadRecord& thread);
  // Fills the conversation's row again; false when it has none.
  bool UpdateThread(const SmsThreadRecord& thread);
  // Fills `row` (a row of this list) with the conversation.
  void FillRow(DuiLib::CControlUI* row, const SmsThreadRecord& thread);

 private:

  DuiLib::CDialogBuilder builder_;
  bool parsed_ = false;
};

class CSmsDetaiList : public CListUIEx {
 public:
  ~CSmsDetaiList() override;
  DuiLib::LPCTSTR GetClass() const override { return u"SmsDetailListUI"; }
  // Drafts are not shown (false).
  bool AddMessage(const SmsRecord& message);
  // The conversation shown (the list's user data), 0 for none.
  int32_t ShownThread();

 private:
  DuiLib::CDialogBuilder builder_;
  bool parsed_ = false;
};
