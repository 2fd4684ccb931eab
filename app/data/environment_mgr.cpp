/*
 * Keeps one record of the connected phone's facts, filled from agent replies, and takes
 * screenshots of the phone. An "environment" reply resets the record but keeps its display name,
 * then fills it under the data lock and posts that it was read. It then looks up the model's
 * display name outside the lock and stores it. A "storagesize_info" reply refreshes only the four
 * sizes and ends the busy state that RequestStorage began. Screenshots need SetDeviceSerial first,
 * and each grab holds shot_lock_ and answers to shot_control_.
 */
#include "app/data/environment_mgr.h"

#include <atomic>
#include <cstdlib>

#include "app/agent/cmd_package.h"
#include "app/connect/adb_screenshot.h"
#include "app/connect/connect_mgr.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "foundation/base/code_page.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// Atomic so that SetDisplayNameLookup on one thread and a reply on another can swap and read the
// function pointer without the data lock.
std::atomic<CEnvironmentMgr::DisplayNameLookup> g_lookup{&CEnvironmentMgr::LookupInDeviceDatabase};

// strtod reads the leading number and ignores what follows, so "12.5GB" gives 12.5, and text with
// no number gives 0.
double ParseSize(const std::u16string& text) { return std::strtod(WStringToAnsi(text).c_str(), nullptr); }

// The flags are set only by the exact text "1".
bool IsOne(const std::u16string& text) { return text == u"1"; }

// Both replies use this, so a storage reply rewrites these four sizes and leaves the rest of the
// record as the last environment reply left it.
void ReadSizes(const CXmlReader& reader, PhoneEnvironment& environment) {
  environment.internal_total = ParseSize(reader.GetAttribute(u"internalStorageSize"));
  environment.internal_available = ParseSize(reader.GetAttribute(u"internalStorageAvaSize"));
  environment.sd_total = ParseSize(reader.GetAttribute(u"sdStorageSize"));
  environment.sd_available = ParseSize(reader.GetAttribute(u"sdStorageAvaSize"));
}

}  // namespace

void PhoneEnvironment::Reset() {
  // The name is copied out before assigning a fresh record clears every field, so the old name
  // stays visible until the lookup replaces it.
  const std::u16string name = display_name;
  *this = PhoneEnvironment();
  display_name = name;
}

std::u16string CEnvironmentMgr::LookupInDeviceDatabase(const std::u16string& model) {
  // A reply read while the program closes finds no manager and no name.
  CConnectMgr* connection = CConnectMgr::Existing();
  return connection != nullptr ? connection->GetPhoneDisplayName(model) : std::u16string();
}

void CEnvironmentMgr::SetDisplayNameLookup(DisplayNameLookup lookup) {
  // A null argument restores the default, so OnReply never calls through a null pointer.
  g_lookup.store(lookup != nullptr ? lookup : &CEnvironmentMgr::LookupInDeviceDatabase);
}

CEnvironmentMgr::CEnvironmentMgr() : CDataMgr(0, ListLimits{}) {}

CEnvironmentMgr::~CEnvironmentMgr() { StopCommands(); }

void CEnvironmentMgr::RequestEnvironment() { SendGet(u"environment"); }

void CEnvironmentMgr::RequestStorage() {
  if (!BeginLoad()) return;
  CXmlDocument request;
  BuildRequestXml(request, u"environment", u"GET");
  // The body names "environment", but the command is "storagesize_info", so the reply takes
  // OnReply's second branch, whose SetBusy(false) lets the next request through.
  SendRequest(u"storagesize_info", request, std::u16string(), false);
}

PhoneEnvironment CEnvironmentMgr::GetEnvironment() {
  base::CSingleLock hold(&DataLock());
  return environment_;
}

void CEnvironmentMgr::SetDeviceSerial(const std::u16string& serial) {
  std::lock_guard<std::mutex> hold(shot_lock_);
  // This waits for any grab in progress, so the old source is never freed while ScreenShotAndPost
  // uses it.
  shot_source_ = std::make_unique<ScreenShotSource>(WStringToAnsi(serial));
}

void CEnvironmentMgr::GetScreenShot(const char16_t* path) {
  std::lock_guard<std::mutex> hold(shot_lock_);
  if (shot_source_ == nullptr) return;
  ScreenShotAndPost(*shot_source_, path, kScreenShotExchangeMs, &shot_control_);
}

void CEnvironmentMgr::OnReply(const std::u16string& command, const std::u16string&, CXmlReader& reader,
                              const CBufferT<unsigned char>&) {
  if (command == u"environment") {
    std::u16string model;
    {
      base::CSingleLock hold(&DataLock());
      // Without a phone element the record keeps its old values, but the read message is still
      // posted and the lookup still runs on the old model.
      if (reader.FindElement(u"phone")) {
        environment_.Reset();
        environment_.version_code = reader.GetAttribute(u"versionCode");
        environment_.model = reader.GetAttribute(u"mobileModel");
        environment_.sd_card = IsOne(reader.GetAttribute(u"sdCardSet"));
        environment_.battery_level = ReadDecimal(reader.GetAttribute(u"batteryLevel"));
        environment_.rooted = IsOne(reader.GetAttribute(u"rootPrivileges"));
        environment_.android_id = reader.GetAttribute(u"androidID");
        environment_.sd_root_path = reader.GetAttribute(u"sdRootPath");
        ReadSizes(reader, environment_);
      }
      model = environment_.model;
    }
    PostPhoneMessage(msg::kEnvironmentParsed, 0, 0);
    // The device database is asked without the data lock held.
    const std::u16string name = g_lookup.load()(model);
    {
      base::CSingleLock hold(&DataLock());
      environment_.display_name = name;
    }
    // An empty name is still stored, clearing an earlier one, but only a non-empty name is
    // announced.
    if (!name.empty()) PostPhoneMessage(msg::kEnvironmentTextReady, 0, 0);
  } else if (command == u"storagesize_info") {
    {
      base::CSingleLock hold(&DataLock());
      if (reader.FindElement(u"phone")) ReadSizes(reader, environment_);
    }
    PostPhoneMessage(msg::kStorageSizeParsed, 0, 0);
    SetBusy(false);
  }
}
