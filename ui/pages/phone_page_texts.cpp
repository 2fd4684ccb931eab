/*
 * Pure mappings from records, codes and sizes to what the home and apps pages show, with no state
 * and no calls to the phone side, so controllers and tests use them directly.
 */
#include "ui/pages/phone_page_texts.h"

#include <cmath>
#include <cstdio>

#include "app/adb/adb_output.h"
#include "app/task/task_records.h"
#include "foundation/base/code_page.h"
#include "qenui/UIlib.h"
#include "ui/pages/markup_names.h"

namespace phone_pages {

namespace {

// Only ever given ASCII digits or time stamps here.
std::u16string Ascii(const char* text) { return AnsiToWString(text); }

}  // namespace

// Shares TaskIdText's form, so a key written here reads back through ParseAppKey unchanged.
std::u16string AppKeyText(uint32_t key) { return TaskIdText(key); }

std::optional<uint32_t> ParseAppKey(const std::u16string& text) {
  uint32_t key = 0;
  if (!ParseTaskId(text, &key)) return std::nullopt;
  return key;
}

// The download task's state wins: any state other than -1 gives updating when non-zero and normal
// when 0, whatever is queued. Only then does the queue decide: 0 gives updating, 2 gives
// uninstalling, and anything else gives normal. For example, (-1, 2) gives kRowUninstalling.
int DeriveAppStatus(int online_task_state, std::optional<int32_t> queued_kind) {
  if (online_task_state != -1) return online_task_state != 0 ? kRowUpdating : kRowNormal;
  if (!queued_kind) return kRowNormal;
  if (*queued_kind == 0) return kRowUpdating;
  if (*queued_kind == 2) return kRowUninstalling;
  return kRowNormal;
}

std::u16string StatusLabel(int status) {
  if (status == kRowUpdating) return u"升级中...";
  if (status == kRowUninstalling) return u"卸载中...";
  return std::u16string();
}

VersionTexts RowVersionTexts(const AppRecord& record) {
  VersionTexts out;
  if (!record.has_update) {
    out.local_version = record.version_name;
    return out;
  }
  out.update_visible = true;
  // Equal names alone would not tell the versions apart, so the codes are added: "1.2" at code 12
  // with an update to "1.2" at code 13 gives "1.2(13)" and "1.2(12)".
  if (DuiLib::CompareNoCase(record.new_version_name.c_str(), record.version_name.c_str()) == 0) {
    out.update_version = record.new_version_name + u"(" + record.new_version_code + u")";
    out.local_version = record.version_name + u"(" + record.version_code + u")";
  } else {
    out.update_version = record.new_version_name;
    out.local_version = record.version_name;
  }
  return out;
}

std::u16string UninstallQuestion(const std::vector<std::u16string>& names, int checked) {
  if (names.empty() || checked <= 0) return std::u16string();
  const std::u16string joined = NamesInMarkup(names);  // the message box draws markup
  // Up to three checked rows show their names only; four or more add the total, for example
  // "…等7个应用吗？".
  if (checked < 4) return u"您确定卸载应用\"" + joined + u"\"吗？";
  return u"您确定卸载\"" + joined + u"\"等" + Ascii(std::to_string(checked).c_str()) + u"个应用吗？";
}

std::optional<FailureView> InstallFailureView(int code) {
  // Only -2 offers the retry button and gets the taller 40-pixel reason label.
  if (code == 1) return std::nullopt;
  FailureView view;
  view.reason = adb::InstallErrorText(code);
  view.retry_visible = code == -2;
  view.reason_height = code == -2 ? 40 : 20;
  return view;
}

Badge UpdateBadge(int count, int text_width) {
  Badge badge;
  if (count < 1) return badge;
  badge.visible = true;
  badge.text = Ascii(std::to_string(count).c_str());
  // A text 6 pixels wide gives a badge 20 wide (the minimum); one 15 wide gives 27.
  badge.width = text_width + 12 < 20 ? 20 : text_width + 12;
  return badge;
}

int UsedPercent(double total, double available) {
  // A zero, negative, NaN or infinite total, or a non-finite available size, gives 0 instead of
  // dividing.
  if (!(total > 0) || !std::isfinite(total) || !std::isfinite(available)) return 0;
  double share = (total - available) / total * 100.0;
  if (share <= 0) return 0;
  if (share >= 100) return 100;
  return static_cast<int>(share);
}

std::u16string FreeSpaceText(double available) {
  // 1048576 bytes per MB. Above 1024 MB the text switches to G: 2.5 × 1024 MB free shows
  // "(2.50G可用)".
  double mb = available / 1048576.0;
  char text[64];
  if (mb > 1024) std::snprintf(text, sizeof(text), "%.2lf", mb / 1024);
  else std::snprintf(text, sizeof(text), "%.2lf", mb);
  return u"(" + Ascii(text) + (mb > 1024 ? u"G可用)" : u"MB可用)");
}

std::u16string ProposedShotName(const std::tm& local_time) {
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local_time);
  return u"助手截图" + Ascii(stamp) + u".png";
}

std::u16string ShotFileName(const std::u16string& chosen) {
  if (chosen.empty()) return chosen;
  // The suffix test is case-sensitive.
  if (chosen.size() >= 4 && chosen.compare(chosen.size() - 4, 4, u".png") == 0) return chosen;
  return chosen + u".png";
}

}  // namespace phone_pages
