/*
 * Drives the phone's home page. Init looks up the named controls once; a missing one is logged and
 * left null, and every later use checks for null. HandleMessage lets the CPageController base
 * decide whether a message is this page's, then routes it to the name, count, storage or
 * screenshot refresh. Each refresh reads fresh values through PhonePagesSide() and writes them
 * straight into controls, so the page keeps no phone data except the screenshot job in flight. A
 * screenshot arrives as an owned ScreenBitmap, is checked against its stated size, shrunk on a
 * picture worker and set on the image control when that job reports back.
 */
#include "ui/pages/phone_info_dlg.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "app/core/message_ids.h"
#include "foundation/base/log.h"
#include "ui/pages/chooser_folders.h"
#include "ui/pages/phone_page_texts.h"

using namespace DuiLib;

namespace {

// The home tile's label and the other page's label of each count, in
// PhoneCountCategory order.
constexpr const char16_t* kHomeCountLabels[6] = {u"app_num", u"contact_num", u"sms_num",
                                                 u"pic_num", u"music_num",   u"video_num"};
// Indexed by the same PhoneCountCategory as kHomeCountLabels, so entry i of both arrays names the
// two labels of one count; reordering one array without the other puts a count under the wrong
// label.
constexpr const char16_t* kPageCountLabels[6] = {u"app_appnum", u"contact_contactnum", u"sms_smsnum",
                                                 u"pic_picnum", u"music_musicnum",     u"video_videonum"};

// Case-blind match, which is how every control name in this file is compared.
bool Is(const CDuiString& a, const char16_t* b) { return a.CompareNoCase(b) == 0; }

// Null when the paint manager or the control is absent, with a warning naming the control; callers
// keep the null and test it before each use.
CControlUI* FindNamed(CPaintManagerUI* pm, const char16_t* name) {
  CControlUI* c = pm ? pm->FindControl(name) : nullptr;
  if (!c) PD_LOG_WARNING("home page: control %s missing", CDuiString(name).ToUtf8().c_str());
  return c;
}

// Null-tolerant, so a control missing from the markup only loses its text.
void SetText(CControlUI* c, const std::u16string& text) {
  if (c) c->SetText(text.c_str());
}

}  // namespace

// Must run before any message or click reaches the page: every control pointer stays null until
// here.
void CPhoneInfoDlg::Init() {
  CPageController::Init();
  phone_name_ = FindNamed(pm_, u"phone_name");
  // Each category fills its home tile and its other-page label in the same turn, so both arrays
  // share one index.
  for (int i = 0; i < 6; ++i) {
    home_counts_[i] = FindNamed(pm_, kHomeCountLabels[i]);
    page_counts_[i] = FindNamed(pm_, kPageCountLabels[i]);
  }
  // The cast happens only when GetInterface confirms a Progress control; a control of another type
  // leaves the bar null instead of being mis-cast.
  auto progress = [this](const char16_t* name) {
    CControlUI* c = FindNamed(pm_, name);
    return c ? static_cast<CProgressUI*>(c->GetInterface(u"Progress")) : nullptr;
  };
  innersize_progress_ = progress(u"innersize_progress");
  sdcard_progress_ = progress(u"sdcard_progress");
  inner_size_ = FindNamed(pm_, u"inner_size");
  sdcard_size_ = FindNamed(pm_, u"sdcard_size");
  CControlUI* shot = FindNamed(pm_, u"phone_shotcut");
  // Same guard as the bars: only a control that answers to PngImage is kept.
  phone_shotcut_ = shot ? static_cast<CPngImageUI*>(shot->GetInterface(u"PngImage")) : nullptr;
}

// Both buttons act only while a phone is connected; clicks on any other control are ignored.
void CPhoneInfoDlg::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (Is(name, u"refresh_shotcut_btn")) {
    if (PhonePagesSide()->IsConnected()) PhonePagesSide()->StartShotcutThread();
  } else if (Is(name, u"shotcutsave_btn")) {
    if (PhonePagesSide()->IsConnected()) SaveScreenshot();
  }
}

LRESULT CPhoneInfoDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // The base decides whether this message number is one of the page's own; anything it leaves
  // unhandled returns 0 with nothing done.
  CPageController::HandleMessage(uMsg, wParam, lParam, bHandled);
  if (!bHandled) return 0;
  switch (uMsg) {
    case msg::kEnvironmentParsed:
      OnEnvironment();
      break;
    case msg::kEnvironmentTextReady:
      OnModelName();
      break;
    case msg::kStorageSizeParsed:
      ShowStorage();
      break;
    case msg::kContactCount:
      ShowCount(kCountContacts);
      break;
    case msg::kSmsCount:
      ShowCount(kCountSms);
      break;
    case msg::kPictureCount:
      ShowCount(kCountPictures);
      break;
    case msg::kVideoCount:
      ShowCount(kCountVideos);
      break;
    case msg::kMusicCount:
      ShowCount(kCountMusic);
      break;
    case msg::kAppCount:
      ShowCount(kCountApps);
      break;
    case msg::kScreenshotInMemory: {
      // Ours whatever happens next.
      std::unique_ptr<ScreenBitmap> bitmap(reinterpret_cast<ScreenBitmap*>(wParam));
      // The bitmap's contents are moved out, so its pixels travel on to the picture job without a
      // copy; the emptied shell is freed when the case ends.
      if (bitmap) ShowScreenshot(std::move(*bitmap));
      break;
    }
    case msg::kPhoneContentChanged:
      // This only asks for the sizes again; the bars change later, when kStorageSizeParsed reaches
      // ShowStorage.
      PhonePagesSide()->RequestStorageInfo();
      break;
    default:
      break;
  }
  return 0;
}

// The environment flag is set to 1 first, even when the device cannot be read. The name is
// manufacturer and product joined by a slash, for example "ABC" and "Z5" give "ABC/Z5".
void CPhoneInfoDlg::OnEnvironment() {
  IPhonePagesSide* side = PhonePagesSide();
  side->SetEnvironmentFlag(1);
  PhoneDeviceInfo device;
  if (!side->GetCurrentDevice(&device)) return;
  SetText(phone_name_, device.manufacturer + u"/" + device.product);
  PD_LOG_INFO("home page: phone %s", phone_name_ ? phone_name_->GetText().ToUtf8().c_str() : "");
  ShowStorage();
}

// Overwrites the name OnEnvironment set with the environment's display name, so whichever of the
// two messages comes last decides the text.
void CPhoneInfoDlg::OnModelName() {
  std::optional<PhoneEnvironment> environment = PhonePagesSide()->GetEnvironment();
  if (!environment) return;
  SetText(phone_name_, environment->display_name);
  PD_LOG_INFO("home page: model %s", CDuiString(environment->display_name.c_str()).ToUtf8().c_str());
}

// Needs a connection and a parsed environment, and both labels: with either label missing, neither
// one is set. A negative count is clamped before the unsigned conversion, so -1 shows "0" rather
// than a huge number.
void CPhoneInfoDlg::ShowCount(PhoneCountCategory category) {
  IPhonePagesSide* side = PhonePagesSide();
  if (!side->IsConnected() || !side->GetEnvironment()) return;
  CControlUI* home = home_counts_[category];
  CControlUI* page = page_counts_[category];
  if (!home || !page) return;
  const std::u16string count = phone_pages::AppKeyText(static_cast<uint32_t>(std::max(0, side->GetCount(category))));
  home->SetText(count.c_str());
  page->SetText(count.c_str());
  PD_LOG_INFO("home page: count %d is %s", static_cast<int>(category), CDuiString(count.c_str()).ToUtf8().c_str());
}

// The sd card bar is set before the internal bar is checked, so a missing internal bar leaves the
// sd bar updated and both free-space texts unchanged.
void CPhoneInfoDlg::ShowStorage() {
  IPhonePagesSide* side = PhonePagesSide();
  if (!side->IsConnected()) return;
  std::optional<PhoneEnvironment> env = side->GetEnvironment();
  if (!env) return;
  if (!sdcard_progress_) return;
  // For example, a total of 64e9 bytes with 16e9 available gives 75.
  sdcard_progress_->SetValue(phone_pages::UsedPercent(env->sd_total, env->sd_available));
  if (!innersize_progress_) return;
  innersize_progress_->SetValue(phone_pages::UsedPercent(env->internal_total, env->internal_available));
  SetText(inner_size_, phone_pages::FreeSpaceText(env->internal_available));
  SetText(sdcard_size_, phone_pages::FreeSpaceText(env->sd_available));
  PD_LOG_INFO("home page: storage %d%% used, sd card %d%% used", innersize_progress_->GetValue(),
              sdcard_progress_->GetValue());
}

void CPhoneInfoDlg::ShowScreenshot(ScreenBitmap&& bitmap) {
  if (!phone_shotcut_) return;
  // Negative sides count as 0, so a bad size gives a product of 0 instead of a huge size_t.
  const size_t pixels = static_cast<size_t>(bitmap.width > 0 ? bitmap.width : 0) *
                        static_cast<size_t>(bitmap.height > 0 ? bitmap.height : 0);
  // The buffer must hold exactly width times height pixels; for example, 1080x2400 needs
  // 2,592,000. Any mismatch or disallowed size drops the frame and keeps the old image.
  if (!IsPictureSizeAllowed(bitmap.width > 0 ? bitmap.width : 0, bitmap.height > 0 ? bitmap.height : 0) ||
      bitmap.pixels.size() != pixels) {
    PD_LOG_WARNING("home page: a screenshot of %dx%d with %zu pixels is not shown", bitmap.width, bitmap.height,
                   bitmap.pixels.size());
    return;
  }
  // Shared so the worker's closure can hold the frame after this function returns.
  auto frame = std::make_shared<TImageInfo>();
  frame->nX = bitmap.width;
  frame->nY = bitmap.height;
  frame->pixels = std::move(bitmap.pixels);
  // Kept at the size it is drawn (stretched over the control), not the
  // phone's; before the control has its width, that of the frame's shape.
  SIZE box = phone_shotcut_->DrawnBox();
  // A box with only its height derives its width from the frame's shape: a 1080x2400 frame in a
  // box 480 high gets 1080*480/2400 = 216.
  if (box.cx <= 0 && box.cy > 0) box.cx = std::lround(static_cast<double>(frame->nX) * box.cy / frame->nY);
  if (box.cy <= 0 && box.cx > 0) box.cy = std::lround(static_cast<double>(frame->nY) * box.cx / frame->nX);
  // With still no width, the frame is kept at the phone's own size.
  const SIZE kept = box.cx > 0 ? StretchedSize(frame->nX, frame->nY, box.cx, box.cy) : SIZE{frame->nX, frame->nY};
  // Made smaller on a picture worker: a frame of tens of megapixels would
  // hold the window while every pixel is read.
  screenshot_job_ = PostPictureJob(
      pm_ ? pm_->GetPaintWindow() : HWND{},
      [frame, kept](const std::atomic<bool>&) {
        // Runs on the worker and touches only the captured frame and target size, never the page.
        TPictureResult result;
        result.image = ReducePicture(*frame, kept.cx, kept.cy);
        return result;
      },
      [this, width = frame->nX, height = frame->nY](TPictureResult& result) {
        // Back on the UI thread: a failed reduction, or a control that is gone, leaves the current
        // image in place.
        if (!result.image || !phone_shotcut_) return;
        PD_LOG_INFO("home page: screenshot %dx%d shown at %dx%d", width, height, result.image->nX,
                    result.image->nY);
        phone_shotcut_->SetImage(std::move(result.image));
      });
  // A ticket that is not waiting means no worker took the job; this screenshot is then not shown,
  // and only a warning is logged.
  if (!screenshot_job_.IsWaiting()) PD_LOG_WARNING("home page: no picture worker takes the screenshot now");
}

// Proposes a time-stamped name in the remembered screenshot folder. Cancelling or choosing nothing
// returns; otherwise the first path is remembered and saved with ".png" ensured. The save is asked
// for only if the phone is still connected once the dialog closes.
void CPhoneInfoDlg::SaveScreenshot() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm rather than a shared static one.
  localtime_r(&now, &local);
  TFileChooser request;
  request.sTitle = u"保存画像文件";
  request.sFilterName = u"Image Files (*.png)";
  request.sPattern = u"*.png";
  request.bSave = true;
  request.sFileName = phone_pages::ProposedShotName(local).c_str();
  request.sFolder = ChooserFolder(ChooserKind::kScreenshots).c_str();
  std::vector<CDuiString> paths;
  if (!GetOpenFileNames(pm_->GetPaintWindow(), request, &paths) || paths.empty()) return;
  RememberChosenFile(ChooserKind::kScreenshots, paths.front().str());
  const std::u16string file = phone_pages::ShotFileName(paths.front().str());
  // ShotFileName is empty only for an empty path, so this skips a blank choice.
  if (file.empty()) return;
  if (PhonePagesSide()->IsConnected()) PhonePagesSide()->SaveScreenShot(file);
}

// Blanks the name, the storage texts and the listed count labels, zeroes both bars, drops the
// pending screenshot job and empties the image.
void CPhoneInfoDlg::Clear() {
  CPageController::Clear();
  for (CControlUI* c : {phone_name_, home_counts_[kCountApps], home_counts_[kCountContacts],
                        page_counts_[kCountContacts], home_counts_[kCountSms], home_counts_[kCountPictures],
                        home_counts_[kCountVideos], home_counts_[kCountMusic], inner_size_, sdcard_size_})
    SetText(c, u"");
  if (innersize_progress_) innersize_progress_->SetValue(0);
  if (sdcard_progress_) sdcard_progress_->SetValue(0);
  screenshot_job_.Drop();
  if (phone_shotcut_) phone_shotcut_->SetImage(nullptr);
}
