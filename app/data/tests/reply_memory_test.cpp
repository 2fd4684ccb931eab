// What one reply makes a manager hold while it takes the reply in, counted
// rather than timed: the peak of the bytes allocated and not yet freed
// while the reply handler runs (the reply's own buffer, which the transport
// fills, left out), against the reply's size, for replies of small and
// empty elements of every kind the managers read. A parsed document of such
// elements cost some 14 times its text (a table record of 32 bytes and more
// for each "<p/>" of 4), and their records 30 times and more, as many as
// the reply held.
//
// The managers' limits are set small here, so that a reply of a megabyte
// goes past them as one of tens of megabytes goes past the program's own
// (the benchmark ui_reply_memory_bench measures those).
//
// This program replaces the global operator new to count (hence a program
// of its own); only the test's own thread counts, and only while it says so.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "app/agent/cmd_package.h"
#include "app/data/app_mgr.h"
#include "app/data/contact_mgr.h"
#include "app/data/music_mgr.h"
#include "app/data/picture_mgr.h"
#include "app/data/sms_mgr.h"
#include "app/data/tests/data_test_support.h"
#include "app/data/video_mgr.h"
#include "foundation/base/tests/case_name.h"

namespace {

thread_local bool t_counting = false;
thread_local int64_t t_live = 0;
thread_local int64_t t_peak = 0;

void Allocated(void* p) {
  if (!t_counting || p == nullptr) return;
  t_live += static_cast<int64_t>(malloc_usable_size(p));
  t_peak = std::max(t_peak, t_live);
}

void Freed(void* p) {
  if (t_counting && p != nullptr) t_live -= static_cast<int64_t>(malloc_usable_size(p));
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    Allocated(p);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size == 0 ? 1 : size);
  Allocated(p);
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Not inlined into the callers in this file, which would pair their new
// with the free below for the compiler's mismatch warning.
__attribute__((noinline)) void operator delete(void* p) noexcept {
  Freed(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

constexpr size_t kReplyBytes = size_t(1) << 20;
// The limits the managers get here: a reply of kReplyBytes goes past them.
constexpr ListLimits kSmallLimits{2000, 8000};

// A reply of `element` repeated to about kReplyBytes, inside `wrap_open` /
// `wrap_close` (a contact around its numbers), wrapped every `per_wrap`.
std::string Reply(const std::string& element, const std::string& wrap_open = "", const std::string& wrap_close = "",
                   int per_wrap = 1) {
  std::string body;
  body.reserve(kReplyBytes + 4096);
  while (body.size() < kReplyBytes) {
    body += wrap_open;
    for (int i = 0; i < per_wrap; ++i) body += element;
    body += wrap_close;
  }
  return "<response result=\"1\">" + body + "</response>";
}

// The peak of the bytes the handler held beyond what it started with, as
// the transport hands it a reply; the reply's buffer is filled first.
int64_t PeakWhileHandling(CDataMgr& mgr, const std::string& command, const std::string& text) {
  CmdResponse response;
  response.reply.Append(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  response.package = new CCmdPackage(std::u16string(command.begin(), command.end()));
  response.package->SetParam(u"1");
  (void)message_sink::Take();
  t_live = 0;
  t_peak = 0;
  t_counting = true;
  mgr.OnResponse(response);
  t_counting = false;
  (void)message_sink::Take();
  return t_peak;
}

struct Case {
  const char* name;
  const char* command;
  std::function<std::string()> reply;
  // Makes the manager with the small limits; after the reply, checks what
  // it kept.
  std::function<std::unique_ptr<CDataMgr>()> make;
  std::function<void(CDataMgr&)> check;
};

// A failure names the case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

template <typename Mgr>
std::function<std::unique_ptr<CDataMgr>()> Make() {
  return [] {
    auto mgr = std::make_unique<Mgr>();
    mgr->SetListLimits(kSmallLimits);
    return std::unique_ptr<CDataMgr>(std::move(mgr));
  };
}

template <typename Mgr>
std::function<void(CDataMgr&)> Count(int32_t expected) {
  return [expected](CDataMgr& mgr) { EXPECT_EQ(static_cast<Mgr&>(mgr).GetCount(), expected); };
}

// The contacts kept (0: as many as the reply holds, fewer than the limit)
// and the numbers and groups over all of them.
std::function<void(CDataMgr&)> ContactEntries(size_t contacts, size_t entries) {
  return [contacts, entries](CDataMgr& mgr) {
    auto& manager = static_cast<CContactMgr&>(mgr);
    if (contacts > 0) EXPECT_EQ(manager.GetCount(), static_cast<int32_t>(contacts));
    else EXPECT_LT(manager.GetCount(), static_cast<int32_t>(kSmallLimits.records));
    size_t kept = 0;
    manager.ForEachContact([&kept](const ContactRecord& c) {
      kept += c.phones.size() + c.groups.size();
      return true;
    });
    EXPECT_EQ(kept, entries);
  };
}

const Case kCases[] = {
    {"contacts_of_empty_numbers", "contact_list", [] { return Reply("<p/>", "<c i=\"1\">", "</c>", 1000); },
     Make<CContactMgr>(), ContactEntries(0, kSmallLimits.entries)},
    {"empty_contacts", "contact_list", [] { return Reply("<c/>"); }, Make<CContactMgr>(),
     ContactEntries(kSmallLimits.records, 0)},
    {"contacts_of_empty_groups", "contact_list", [] { return Reply("<g/>", "<c>", "</c>", 3); },
     Make<CContactMgr>(), ContactEntries(kSmallLimits.records, 3 * kSmallLimits.records)},
    {"contact_details_of_empty_numbers", "contact_info",
     [] { return Reply("<phone/>", "<contact id=\"1\">", "</contact>", 300000); }, Make<CContactMgr>(),
     ContactEntries(1, CContactMgr::kMaxEntries)},
    {"empty_messages", "sms_list", [] { return Reply("<sms/>"); }, Make<CSmsMgr>(),
     Count<CSmsMgr>(kSmallLimits.entries)},
    {"conversations_of_one_message", "sms_list",
     [] {
       std::string body;
       for (int t = 1; body.size() < kReplyBytes; ++t) body += "<sms thread=\"" + std::to_string(t) + "\"/>";
       return "<response result=\"1\">" + body + "</response>";
     },
     Make<CSmsMgr>(), Count<CSmsMgr>(kSmallLimits.records)},
    {"empty_apps", "package_list", [] { return Reply("<app/>"); }, Make<CAppMgr>(),
     [](CDataMgr& mgr) { EXPECT_EQ(static_cast<CAppMgr&>(mgr).GetAppList().size(), kSmallLimits.records); }},
    {"empty_songs", "music_list", [] { return Reply("<music/>"); }, Make<CMusicMgr>(),
     Count<CMusicMgr>(kSmallLimits.records)},
    {"empty_song_details", "music_info",
     [] {
       std::string body;
       for (int id = 1; body.size() < kReplyBytes; ++id) body += "<music id=\"" + std::to_string(id) + "\"/>";
       return "<response result=\"1\">" + body + "</response>";
     },
     Make<CMusicMgr>(), Count<CMusicMgr>(kSmallLimits.records)},
    {"empty_videos", "video_list", [] { return Reply("<video/>"); }, Make<CVideoMgr>(),
     Count<CVideoMgr>(kSmallLimits.records)},
    {"empty_photos", "image_list", [] { return Reply("<p/>"); }, Make<CPictureMgr>(),
     Count<CPictureMgr>(kSmallLimits.records)},
    {"empty_photo_details", "image_info",
     [] {
       std::string body;
       for (int id = 1; body.size() < kReplyBytes; ++id) body += "<p id=\"" + std::to_string(id) + "\"/>";
       return "<response result=\"1\">" + body + "</response>";
     },
     Make<CPictureMgr>(), Count<CPictureMgr>(kSmallLimits.records)},
    {"a_count_after_empty_elements", "sms_count",
     [] {
       std::string text = Reply("<x/>");
       return text.insert(text.size() - std::string("</response>").size(), "<count value=\"7\"/>");
     },
     Make<CSmsMgr>(), Count<CSmsMgr>(7)},
};

class ReplyMemory : public ::testing::TestWithParam<Case> {
 protected:
  data_test::PrivateFolders folders_;
};

// What the handler holds at its peak stays within a small multiple of the
// reply (its text decoded, twice its bytes, and records up to the limits),
// and what it keeps is what the limits allow.
TEST_P(ReplyMemory, StaysWithinASmallMultipleOfTheReply) {
  const Case& c = GetParam();
  const std::string text = c.reply();
  std::unique_ptr<CDataMgr> mgr = c.make();
  const int64_t peak = PeakWhileHandling(*mgr, c.command, text);
  const double ratio = static_cast<double>(peak) / static_cast<double>(text.size());
  RecordProperty("peak_per_reply_byte", std::to_string(ratio));
  EXPECT_LE(ratio, 4.0) << c.name << ": " << peak << " bytes held for a reply of " << text.size();
  if (c.check) c.check(*mgr);
}

INSTANTIATE_TEST_SUITE_P(Managers, ReplyMemory, ::testing::ValuesIn(kCases), testing_support::NamedBy(&Case::name));

}  // namespace
