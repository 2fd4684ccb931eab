/*
 * Loads the relaylink library from the folder that BaseGetModuleFileName returns, binds its five
 * required entry points and an optional cancel, and counts users of the binding in a process-wide
 * counter. CloseUDPInterface lowers the count and unbinds and unloads only when the count falls
 * below one. Each wrapper reads its pointer once into a local, then checks and calls that copy, so
 * a close that clears the pointer in between cannot cause a null call. Without a binding the
 * wrappers log and return false or 0.
 */
#include "transport/udp_interface.h"

#include <string>

#include "base/base_proc.h"
#include "base/kit_log.h"
#include "platform/dynamic_library.h"

namespace kitoracle {

std::atomic<int> CUDPInterface::udpIndex_{0};

bool CUDPInterface::InitUDPInterface() {
  std::string folder = BaseGetModuleFileName(nullptr);
  if (folder.empty()) {
    KIT_LOG("error BaseGetModuleFilePath");
    return false;
  }
  // A module loaded by an earlier call is reused; only the user count rises below.
  if (module_ == nullptr) {
    std::string error;
    module_ = platform::LoadLibraryFrom(folder, "relaylink.dll", &error);
    KIT_LOG("LoadLibrary relaylink.dll");
    if (module_ == nullptr) {
      KIT_LOG("error LoadLibrary %s%s (%s)", folder.c_str(), platform::LibraryFileName("relaylink").c_str(),
              error.c_str());
      return false;
    }
  }
  // The count rises before the symbols are looked up, so the CloseUDPInterface on a missing symbol
  // balances this increment.
  int users = ++udpIndex_;
  KIT_LOG("InitUDPInterface g_udpindex[%d]", users);
  struct Entry {
    const char* name;
    const char* missing;
  };
  static const Entry kEntries[] = {
      {"RELAYLINKInit", "error GetProcAddress RELAYLINKInit"},
      {"RELAYLINKFini", "error GetProcAddress RELAYLINKFini"},
      {"RELAYLINKSendToSync", "error GetProcAddress RELAYLINKSyncSendTo"},
      {"RELAYLINKSendToAsyn", "error GetProcAddress RELAYLINKAsynSendTo"},
      {"RELAYLINKRecvFrom", "error GetProcAddress UDPRecvFrom"},
  };
  // The slots of found follow the order of kEntries, which the casts below rely on: slot 0 is init
  // and slot 4 is receive.
  void* found[5] = {};
  for (int i = 0; i < 5; ++i) {
    found[i] = platform::FindSymbol(module_, kEntries[i].name);
    if (found[i] == nullptr) {
      KIT_LOG("%s", kEntries[i].missing);
      CloseUDPInterface();
      return false;
    }
  }
  init_ = reinterpret_cast<PfnInit>(found[0]);
  fini_ = reinterpret_cast<PfnFini>(found[1]);
  syncSendTo_ = reinterpret_cast<PfnSyncSendTo>(found[2]);
  asynSendTo_ = reinterpret_cast<PfnAsynSendTo>(found[3]);
  recvFrom_ = reinterpret_cast<PfnRecvFrom>(found[4]);
  // This entry point is optional. It stays null when the library has no cancel, and CancelSync
  // then does nothing.
  cancelSync_ = reinterpret_cast<PfnCancelSync>(platform::FindSymbol(module_, "RELAYLINKCancelSync"));
  return true;
}

void CUDPInterface::CloseUDPInterface() {
  int users = --udpIndex_;
  KIT_LOG("CloseUDPInterface g_udpindex[%d]", users);
  // Other users remain, so the pointers and the module stay bound. For example, two inits and then
  // one close leave the count at 1.
  if (users >= 1) return;
  init_ = nullptr;
  fini_ = nullptr;
  syncSendTo_ = nullptr;
  asynSendTo_ = nullptr;
  recvFrom_ = nullptr;
  cancelSync_ = nullptr;
  if (module_ == nullptr) {
    KIT_LOG("error NULL == g_hUdpMod, interface has not init");
    return;
  }
  platform::FreeLibrary(module_);
  module_ = nullptr;
}

bool CUDPInterface::UDPInit(const char* host, int port) {
  PfnInit init = init_;
  if (init == nullptr) {
    KIT_LOG("error NULL == m_pfnUDPInit. Please call InitInterface first.");
    return false;
  }
  return init(host, port);
}

int CUDPInterface::UDPSyncSendTo(uint8_t type, const uint8_t* send, int sendLength, uint8_t* reply, int replyCapacity,
                                 int timeout) {
  PfnSyncSendTo sendTo = syncSendTo_;
  if (sendTo == nullptr) {
    KIT_LOG("error NULL == m_pfnUDPSyncSendTo. Please call InitInterface first.");
    // 0 lies in the "below 1" failure range for the reply length.
    return 0;
  }
  return sendTo(type, reinterpret_cast<const char*>(send), sendLength, reinterpret_cast<char*>(reply), replyCapacity,
                timeout);
}

void CUDPInterface::CancelSync() {
  PfnCancelSync cancel = cancelSync_;
  if (cancel != nullptr) cancel();
}

int CUDPInterface::UDPAsynSendTo(uint8_t type, const uint8_t* buffer, int length) {
  PfnAsynSendTo sendTo = asynSendTo_;
  if (sendTo == nullptr) {
    KIT_LOG("error NULL == m_pfnUDPAsynSendTo. Please call InitInterface first.");
    return 0;
  }
  return sendTo(type, reinterpret_cast<const char*>(buffer), length);
}

}  // namespace kitoracle
