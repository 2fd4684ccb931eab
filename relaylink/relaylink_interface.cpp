/*
 * Binds libudp with a reference-counted start and stops it with a matching stop: the first Init or
 * InitEx loads the binding, makes a main handle and starts a retriever thread, and the last Fini
 * undoes all of it. The dispatch server sits in the server table as type 0, with its port as
 * port0. GetServerList, or the GetServerListFunc thread of an asynchronous start, asks it for the
 * server list, and GetServerAddrFromServer asks it for one type's address; each result is merged
 * into the table and saved to the cache file. User calls pass the BindingGate before touching the
 * binding and use a per-thread udp handle. A type the table lacks, or one whose server fails to
 * answer, has its look-up queued for the retriever. Exchanges on the main handle are serialised by
 * lookupMutex_, and clearing ready_ with a notify on queueReady_ stops both threads.
 */
#include "relaylink_interface.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "dispatch_protocol.h"
#include "utility/base_log.h"
#include "utility_link.h"

namespace relaylink {
namespace {

// The timeout given to SendToEx for each server-list request; address requests go through SendTo,
// which takes none.
constexpr int kDispatchTimeoutMs = 2000;
// The stack buffer for each dispatch reply; the parser sees only the byte count that RecvFrom
// returns.
constexpr size_t kReplyBufferSize = 1500;

// The dotted address to send to: a host name (it starts with a letter) is
// resolved, anything else is taken as it stands.
std::string DottedAddress(const std::string& host) { return AddrKindOf(host) == 3 ? Domain2Ip(host) : host; }

// The entry's IPv4 address in network order: a name through Domain2Ip, and
// 0 for any other kind or a text that is no address.
in_addr_t ServerEntryToIPv4(const ServerEntry& entry) {
  // Only kind 3 (a name) and kind 4 (IPv4) are converted. An IPv6 entry gives 0, so GetServerAddr
  // then reports an all-zero address under kind 4.
  if (entry.addrKind != 3 && entry.addrKind != 4) return 0;
  const std::string dotted = entry.addrKind == 3 ? Domain2Ip(entry.host) : entry.host;
  in_addr ipv4{};
  // Empty text, such as an unresolved name, and text that inet_pton rejects both give 0.
  if (dotted.empty() || inet_pton(AF_INET, dotted.c_str(), &ipv4) != 1) return 0;
  return ipv4.s_addr;
}

void LogLoadedEntry(const ServerEntry& entry) {
  Log("load addr = %s, port0 = %d, port1 = %d, port2 = %d, type = %d\n", entry.host.c_str(), entry.port0,
      entry.port1, entry.port2, entry.type);
}

// The proxy fallback INI: "qenconfig/qeninfo/stat.ini" below the program's
// folder, or the file named by PHONEDECK_RELAYLINK_STAT_INI.
std::string StatIniPath() {
  const char* over = std::getenv("PHONEDECK_RELAYLINK_STAT_INI");
  // A variable that is set but empty falls through to the default path.
  if (over != nullptr && over[0] != 0) return over;
  return ProgramFolder() + "qenconfig/qeninfo/stat.ini";
}

// Set by the constructor and cleared by the destructor, so the atexit handler reaches the instance
// only while it exists.
CRelaylinkInterface* g_instance = nullptr;

// Runs at exit (or when this library is unloaded) before libudp's own
// clean-up, since it is registered after the first UDPInit: users that
// never called their last Fini leave nothing running inside libudp.
void TeardownAtExit() {
  if (g_instance != nullptr) g_instance->TeardownRemainingUsers();
}

}  // namespace

// Only an open gate counts the caller. The returned state tells GateVisit whether it must Leave
// later and whether the gate was closed.
BindingGate::State BindingGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kOpen) ++inside_;
  return state_;
}

void BindingGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reached only by callers that Enter counted, so the count never goes below zero; the last one
  // out wakes Close.
  if (--inside_ == 0) left_.notify_all();
}

void BindingGate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // inside_ is already 0 here: Close waited for it, and a gate that was never opened counted
  // nobody.
  state_ = State::kOpen;
}

void BindingGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  state_ = State::kClosed;
  // Blocks the tearing-down thread until every counted caller has left. New Enter calls see
  // kClosed and are not counted, so the count can only fall; a caller blocked inside a udp call
  // holds this wait until that call returns.
  left_.wait(lock, [this] { return inside_ == 0; });
}

// The table resolves names through Domain2Ip, and g_instance lets TeardownAtExit reach this
// instance.
CRelaylinkInterface::CRelaylinkInterface() : table_(&Domain2Ip) {
  g_instance = this;
  OpenLog();
  table_.SetLoadLogger(&LogLoadedEntry);
}

CRelaylinkInterface::~CRelaylinkInterface() {
  // Performs the last Fini's teardown for users that never called Fini; it does nothing when no
  // start is outstanding.
  TeardownRemainingUsers();
  g_instance = nullptr;
  CloseLog();
}

void CRelaylinkInterface::TeardownRemainingUsers() {
  std::lock_guard<std::mutex> lock(initMutex_);
  if (references_ == 0) return;
  // Zeroing the count before Teardown makes any later Fini return at once, so the teardown never
  // runs twice.
  references_ = 0;
  Teardown();
}

bool CRelaylinkInterface::InitUdp() {
  FunctionChecker trace("CRelaylinkInterface::InitUdp()");
  // Only the first of nested starts binds libudp; later ones just count themselves. A failure
  // below leaves the reference counted, and the Fini that brings it to 0 runs Teardown, whose null
  // and flag checks cover a partial start.
  if (++references_ != 1) return true;
  Log("InitUdp() ... \n");
  if (!BindUdpLibrary(&udp_)) {
    Log("InitUdp(udp.dll) fail. \n");
    return false;
  }
  // Set as soon as the binding exists, so Teardown calls the binding's Close even after a failed
  // udp_.Init.
  udpOpened_ = true;
  bool opened = udp_.Init(1, nullptr);
  static std::once_flag registered;
  // call_once keeps later starts from registering the handler a second time.
  std::call_once(registered, [] { std::atexit(&TeardownAtExit); });
  if (!opened) {
    Log("UDPInit() fail. \n");
    return false;
  }
  // The main handle carries only the dispatch exchanges; each user thread gets its own handle from
  // GetThreadUdpHandle.
  mainHandle_ = udp_.Create();
  if (mainHandle_ == nullptr) {
    Log("CRelaylinkInterface::InitUdp() fail, create udp handle fail\n");
    return false;
  }
  {
    // Both flags change under queueMutex_, so the retriever's wait and QueueServerLookup see them
    // together. Clearing finished_ lets look-ups queue again after an earlier Fini.
    std::lock_guard<std::mutex> lock(queueMutex_);
    ready_ = true;
    finished_ = false;
  }
  try {
    // If the thread cannot start, the gate stays unopened and the start fails, while ready_ stays
    // set until Teardown clears it.
    retriever_ = std::thread(&CRelaylinkInterface::ServerAddressRetriever, this);
  } catch (...) {
    Log("CRelaylinkInterface::InitUdp() fail, start thread to get server address fail\n");
    return false;
  }
  // Opened last, so user calls reach the binding only after the main handle and the retriever
  // exist.
  gate_.Open();
  Log("InitUdp() ok \n");
  return true;
}

bool CRelaylinkInterface::Init(const char* host, int port) {
  FunctionChecker trace("CRelaylinkInterface::Init()");
  // initMutex_ is held across the whole dispatch exchange, so a concurrent Fini or another start
  // waits for it.
  std::lock_guard<std::mutex> lock(initMutex_);
  if (!InitUdp()) return false;
  Log("CRelaylinkInterface::Init(%s, %d) ... ", host != nullptr ? host : "", port);
  // The cache is loaded before the host check, so a start with no host still leaves the cached
  // servers usable.
  table_.LoadCache();
  if (host == nullptr || host[0] == 0 || port == 0) {
    Log("CRelaylinkInterface::Init(%s, %d) return false.", host != nullptr ? host : "", port);
    return false;
  }
  {
    std::lock_guard<std::mutex> settings(settingsMutex_);
    dispatchHost_ = host;
    dispatchPort_ = uint16_t(port);
  }
  // The count is the whole table's size, cache entries and the dispatch entry included, so a table
  // the cache already filled passes this test even when no reply came. An early failure returns -1
  // and fails Init whatever the cache holds.
  bool found = GetServerList(host, uint16_t(port)) > 1;
  if (found) table_.SaveCache();
  isInit_ = found;
  Log("CRelaylinkInterface::Init(%s, %d) start finish, m_bIsInit = %s\n", host, port, found ? "true" : "false");
  return found;
}

bool CRelaylinkInterface::InitEx(const char* host, int port, int async) {
  // The check comes before any lock or reference, unlike Init, so a missing host here leaves
  // references_ untouched.
  if (host == nullptr || host[0] == 0 || port == 0) return false;
  FunctionChecker trace("CRelaylinkInterface::InitEx()");
  std::lock_guard<std::mutex> lock(initMutex_);
  if (!InitUdp()) return false;
  Log("CRelaylinkInterface::InitEx(%s, %d, %d) ... ", host, port, async);
  {
    std::lock_guard<std::mutex> settings(settingsMutex_);
    dispatchHost_ = host;
    dispatchPort_ = uint16_t(port);
  }
  table_.LoadCache();
  if (!async) {
    Log("CRelaylinkInterface::InitEx(), call GetServerList(%s, %d)\n", host, port);
    if (GetServerList(host, uint16_t(port)) > 1) {
      table_.SaveCache();
      isInit_ = true;
    }
  } else if (!isInit_) {
    Log("CRelaylinkInterface::InitEx(), create thread to get server list\n");
    if (listThread_.joinable()) listThread_.join();  // a finished earlier run
    try {
      listThread_ = std::thread(&CRelaylinkInterface::GetServerListFunc, this);
      // For an asynchronous start, isInit_ reports only that the thread started, not that a list
      // arrived.
      isInit_ = true;
    } catch (...) {
    }
  }
  Log("CRelaylinkInterface::InitEx(%s, %d) start finish, m_bIsInit = %s\n", host, port,
      isInit_ ? "true" : "false");
  return isInit_;
}

void CRelaylinkInterface::Fini() {
  FunctionChecker trace("CRelaylinkInterface::Fini()");
  std::lock_guard<std::mutex> lock(initMutex_);
  // A Fini with no start outstanding, or one after TeardownRemainingUsers, does nothing.
  if (references_ == 0) return;
  // Other users keep everything running until the last of them leaves.
  if (--references_ > 0) return;
  Teardown();
}

void CRelaylinkInterface::Teardown() {
  isInit_ = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Clearing ready_ under queueMutex_ and then notifying ends both threads' waits at once. The
    // queue is dropped, and finished_ keeps new look-ups out until the next start.
    ready_ = false;
    finished_ = true;
    queue_.clear();
  }
  queueReady_.notify_all();
  // Both threads are joined before the gate closes and the handles are freed, because they use
  // mainHandle_ and the binding outside the gate. A thread blocked in a udp call delays the join
  // until that call returns.
  if (retriever_.joinable()) retriever_.join();
  if (listThread_.joinable()) listThread_.join();
  // Waits for the user calls inside the gate; only after that are their handles freed.
  gate_.Close();
  {
    std::lock_guard<std::mutex> lock(handlesMutex_);
    for (auto& item : handles_) {
      // Each binding entry point is checked, since the binding may have failed partway through the
      // start.
      if (udp_.Free != nullptr) udp_.Free(item.second);
    }
    handles_.clear();
  }
  if (mainHandle_ != nullptr && udp_.Free != nullptr) udp_.Free(mainHandle_);
  mainHandle_ = nullptr;
  if (udpOpened_ && udp_.Close != nullptr) udp_.Close();
  udpOpened_ = false;
  UnbindUdpLibrary(&udp_);
  // The table belongs to this start: the next one begins from the cache
  // file as a freshly loaded library does. Kept, its entries would hide the
  // cache's (a loaded entry never replaces one the table has) and send the
  // next start's requests to servers of an earlier dispatch list.
  table_.Clear();
  Log("CRelaylinkInterface::Fini();\n");
}

UDPHANDLE CRelaylinkInterface::GetThreadUdpHandle() {
  std::lock_guard<std::mutex> lock(handlesMutex_);
  // Handles are keyed by thread id and kept until Teardown, so a later thread given a reused id
  // gets the same handle.
  auto it = handles_.find(std::this_thread::get_id());
  if (it != handles_.end()) return it->second;
  if (udp_.Create == nullptr) return nullptr;
  UDPHANDLE handle = udp_.Create();
  // A failed Create is not stored, so the thread's next call tries again.
  if (handle != nullptr) handles_[std::this_thread::get_id()] = handle;
  return handle;
}

bool CRelaylinkInterface::SleepWhileReady(int ms) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  // Returns true after the full wait, and false as soon as Teardown clears ready_, which tells the
  // caller to stop.
  queueReady_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !ready_; });
  return ready_;
}

std::string CRelaylinkInterface::DispatchDestination(const std::string& host) {
  // A dotted address passes through unchanged; only a name (kind 3) is resolved.
  if (AddrKindOf(host) != 3) return host;
  std::string dnsServer;
  // While a proxy is in use, the name is resolved through the proxy host as DNS server; otherwise
  // the server argument is empty.
  if (proxyInUse_) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    dnsServer = proxyHost_;
  }
  return ResolveWithServer(dnsServer, host, 1000);
}

void CRelaylinkInterface::AddEntries(const std::vector<DispatchEntry>& entries) {
  for (const DispatchEntry& entry : entries) {
    Log("server domain=%s port0=%d port1=%d port2=%d type=%d\n", entry.host.c_str(), entry.port0, entry.port1,
        entry.port2, entry.type);
    // Entries are merged one by one; the callers save the cache afterwards.
    table_.AddOrUpdate(entry.host, entry.type, entry.port0, entry.port1, entry.port2);
  }
}

int CRelaylinkInterface::GetServerList(const std::string& host, uint16_t port) {
  FunctionChecker trace("CRelaylinkInterface::GetServerList()");
  // The dispatch server enters the table as type 0, with port as port0, before any check. Queued
  // look-ups then become due even if this exchange fails, and WakeRetriever lets a waiting
  // retriever act now rather than after its 1 s timeout.
  table_.AddOrUpdate(host, 0, port, 0, 0);
  WakeRetriever();
  if (mainHandle_ == nullptr || udp_.SendToEx == nullptr || udp_.RecvFrom == nullptr) {
    Log("GetServerList() fail, udp sender is not initialized\n");
    return -1;
  }
  if (host.empty()) {
    Log("GetServerList() fail, addr is empty\n");
    return -1;
  }
  if (!IsNetworkAlive()) {
    Log("GetServerList() fail, network is not connected\n");
    return -1;
  }
  Log("GetServerList(%s, %d) begin", host.c_str(), port);
  std::string destination = DispatchDestination(host);
  if (destination.empty()) {
    Log("GetServerList() fail, can not resolve address %s\n", host.c_str());
    return -1;
  }
  std::vector<uint8_t> request = ServerListRequest();
  // Two attempts. A failed send or receive, or an unparsable reply, moves on to the next attempt,
  // and a good reply ends the loop. lookupMutex_ keeps the retriever's exchanges on the main
  // handle from interleaving with this request and its reply.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::lock_guard<std::mutex> lock(lookupMutex_);
    int rc = udp_.SendToEx(mainHandle_, reinterpret_cast<const char*>(request.data()), int(request.size()),
                           destination.c_str(), port, kDispatchTimeoutMs, 0);
    if (rc != int(request.size())) {
      Log("GetServerList() send data fail，rc = %d\n", rc);
      continue;
    }
    uint8_t reply[kReplyBufferSize];
    rc = udp_.RecvFrom(mainHandle_, reinterpret_cast<char*>(reply), int(sizeof reply), 0, 0);
    if (rc < 0) {
      Log("GetServerList() recv data fail，rc = %d\n", rc);
      continue;
    }
    ServerListReply parsed = ParseServerList(reply, size_t(rc));
    if (!parsed.ok) continue;
    AddEntries(parsed.entries);
    break;
  }
  // Returns the table size whether or not a reply arrived.
  int count = int(table_.Size());
  Log("server domain count = %d\n", count);
  return count;
}

void CRelaylinkInterface::GetServerListFunc() {
  FunctionChecker trace("CRelaylinkInterface::GetServerListFunc()");
  std::string host;
  uint16_t port;
  {
    // The settings are copied under their lock, so InitEx may change them while this thread runs.
    std::lock_guard<std::mutex> lock(settingsMutex_);
    host = dispatchHost_;
    port = dispatchPort_;
  }
  Log("CRelaylinkInterface::GetServerListFunc(), GetServerList(%s, %d)", host.c_str(), port);
  std::string destination = DispatchDestination(host);
  // Retries the resolution once a second until it succeeds or Teardown clears ready_.
  while (destination.empty() && ready_) {
    Log("CRelaylinkInterface::GetServerListFunc(), GetServerList() fail, can not resolve address %s\n",
        host.c_str());
    if (!SleepWhileReady(1000)) return;
    destination = DispatchDestination(host);
  }
  // Unlike GetServerList, this stores the resolved address rather than the name as the dispatch
  // entry, and saves it to the cache at once.
  table_.AddOrUpdate(destination, 0, port, 0, 0);
  WakeRetriever();
  table_.SaveCache();
  std::vector<uint8_t> request = ServerListRequest();
  // Retries until a good reply arrives or Teardown runs. A failed send waits 100 ms and a missing
  // main handle 10 ms, while a failed receive or a bad reply goes straight to the next send.
  while (ready_) {
    // A unique_lock, so the lock is released before sleeping and the retriever's exchanges are not
    // held up by the wait.
    std::unique_lock<std::mutex> lock(lookupMutex_);
    if (mainHandle_ == nullptr) {
      lock.unlock();
      SleepWhileReady(10);
      continue;
    }
    int rc = udp_.SendToEx(mainHandle_, reinterpret_cast<const char*>(request.data()), int(request.size()),
                           destination.c_str(), port, kDispatchTimeoutMs, 0);
    if (rc != int(request.size())) {
      lock.unlock();
      SleepWhileReady(100);  // a failed send is not retried in a tight loop
      continue;
    }
    uint8_t reply[kReplyBufferSize];
    rc = udp_.RecvFrom(mainHandle_, reinterpret_cast<char*>(reply), int(sizeof reply), 0, 0);
    if (rc < 0) {
      Log("CRelaylinkInterface::GetServerListFunc(), GetServerList() recv data fail，rc = %d\n", rc);
      continue;
    }
    ServerListReply parsed = ParseServerList(reply, size_t(rc));
    if (!parsed.ok) continue;
    AddEntries(parsed.entries);
    table_.SaveCache();
    break;
  }
  Log("server domain count = %d\n", int(table_.Size()));
}

// Not after the last Fini: such a look-up would wait for the next start,
// which begins from the cache file. One asked before the first start is
// made by that start's retriever.
void CRelaylinkInterface::QueueServerLookup(uint8_t type) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (finished_) return;
    // A type already waiting is not queued twice; it is queued again only after the retriever has
    // taken it.
    if (std::find(queue_.begin(), queue_.end(), type) != queue_.end()) return;
    Log("Add to retrive service list, type = %d\n", type);
    queue_.push_back(type);
  }
  queueReady_.notify_one();
}

bool CRelaylinkInterface::LookupDue() { return !queue_.empty() && table_.Find(0, nullptr); }

void CRelaylinkInterface::WakeRetriever() {
  { std::lock_guard<std::mutex> lock(queueMutex_); }  // a retriever between its check and its wait hears this
  queueReady_.notify_all();
}

void CRelaylinkInterface::ServerAddressRetriever() {
  while (ready_) {
    uint8_t type;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // Wakes on a due look-up, on Teardown, or every second to check again.
      queueReady_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return !ready_ || LookupDue(); });
      // Checks again because the wait may have ended on its timeout with the condition still
      // false.
      if (!ready_ || !LookupDue()) continue;
      type = queue_.front();
      queue_.pop_front();
    }
    // The exchange runs outside queueMutex_, so callers can keep queueing. A failed look-up is not
    // put back here; the next call that misses the type, or whose SendToSync fails, queues it
    // again.
    GetServerAddrFromServer(type, nullptr);
  }
}

bool CRelaylinkInterface::GetServerAddrFromServer(uint8_t type, ServerEntry* out) {
  ServerEntry dispatch;
  // The dispatch entry is copied, and its host and current port serve every attempt.
  if (!table_.Find(0, &dispatch)) {
    Log("GetServerAddrFromServer(%d) fail, dispatch server is not exist\n", type);
    return false;
  }
  if (mainHandle_ == nullptr || udp_.SendTo == nullptr || udp_.RecvFrom == nullptr) {
    Log("GetServerAddrFromServer() fail, udp sender is not initialized\n");
    return false;
  }
  if (!IsNetworkAlive()) {
    Log("GetServerAddrFromServer(%d) fail, network is not connected\n", type);
    return false;
  }
  std::vector<uint8_t> request = ServerAddrRequest(type);
  // Stops early once Teardown clears ready_.
  for (int attempt = 0; attempt < 2 && ready_; ++attempt) {
    std::lock_guard<std::mutex> lock(lookupMutex_);
    // Resolved inside the loop, so a name is looked up again on the second attempt.
    std::string ip = DottedAddress(dispatch.host);
    int rc = udp_.SendTo(mainHandle_, reinterpret_cast<const char*>(request.data()), int(request.size()),
                         ip.c_str(), dispatch.PortFor(dispatch.portIndex));
    if (rc != int(request.size())) {
      Log("GetServerAddrFromServer() send data fail，rc = %d, type = %d\n", rc, type);
      continue;
    }
    uint8_t reply[kReplyBufferSize];
    rc = udp_.RecvFrom(mainHandle_, reinterpret_cast<char*>(reply), int(sizeof reply), 0, 0);
    if (rc < 0) {
      Log("GetServerAddrFromServer() recv data fail，rc = %d, type = %d\n", rc, type);
      continue;
    }
    ServerAddrReply parsed = ParseServerAddrReply(reply, size_t(rc));
    // A reply for another type, or with port0 0, counts as a failed attempt; asking for type 5 and
    // getting type 7, for example, moves on to the second attempt.
    if (!parsed.ok || parsed.entry.type != type || parsed.entry.port0 == 0) continue;
    const DispatchEntry& e = parsed.entry;
    // An entry that AddOrUpdate refuses also counts as a failed attempt.
    if (!table_.AddOrUpdate(e.host, type, e.port0, e.port1, e.port2)) continue;
    Log("GetServerAddrFromServer() ok, type = %d, server = %s, p0 = %d, p1 = %d, p2 = %d\n", type, e.host.c_str(),
        e.port0, e.port1, e.port2);
    table_.SaveCache();
    ServerEntry entry;
    // Read back from the table, so out receives the stored entry, portIndex included, rather than
    // only the reply's fields.
    table_.Find(type, &entry);
    if (out != nullptr) *out = entry;
    return true;
  }
  return false;
}

int CRelaylinkInterface::TryExchange(UDPHANDLE handle, const std::string& ip, uint16_t port, const char* sendBuf,
                                     int sendLen, char* recvBuf, int recvBufSize, int timeoutMs, bool* sent) {
  // timeoutMs goes to SendToEx, and RecvFrom gets 0, 0. sent holds only when the whole buffer went
  // out; then the receive's result is returned, and otherwise the send's own result.
  int rc = udp_.SendToEx(handle, sendBuf, sendLen, ip.c_str(), port, timeoutMs, 0);
  *sent = rc == sendLen;
  if (!*sent) return rc;
  return udp_.RecvFrom(handle, recvBuf, recvBufSize, 0, 0);
}

int CRelaylinkInterface::SyncSendData(UDPHANDLE handle, uint8_t type, const char* sendBuf, int sendLen,
                                      char* recvBuf, int recvBufSize, int timeoutMs, uint64_t cut) {
  ServerEntry entry;
  // A type that left the table after SendToSync checked it gives -1.
  if (!table_.Find(type, &entry)) return -1;
  std::string ip = DottedAddress(entry.host);
  int rc = -1;
  bool sent = false;
  // Compares with the cuts_ snapshot SendToSync took at entry, so a cancel made any time after the
  // call began, even before this function, ends it at the next check.
  const auto cancelled = [this, cut] {
    if (cuts_.load() == cut) return false;
    Log("SyncSendData() cancelled\n");
    return true;
  };
  // First phase: two tries on the entry's current port, where success is a full send followed by a
  // positive reply length. With portIndex 0, for example, port0 is tried twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (cancelled()) return -1;
    uint16_t port = entry.PortFor(entry.portIndex);
    Log("SyncSendData() start to send data, pServer = 0x%p, ip = %s, port0 = %d", static_cast<void*>(&entry),
        entry.host.c_str(), port);
    rc = TryExchange(handle, ip, port, sendBuf, sendLen, recvBuf, recvBufSize, timeoutMs, &sent);
    if (sent && rc > 0) return rc;
    if (!sent) Log("SyncSendData() fail, ip = %s, port = %d\n", ip.c_str(), port);
  }
  // Second phase: port1 and port2 once each, and the table's portIndex moves with them. If port0
  // fails twice, port1 fails and port2 answers, the table keeps index 2 and the next call starts
  // on port2.
  for (uint8_t index = 1; index <= 2; ++index) {
    if (cancelled()) return -1;
    entry.portIndex = index;
    table_.SetPortIndex(type, index);
    rc = TryExchange(handle, ip, entry.PortFor(index), sendBuf, sendLen, recvBuf, recvBufSize, timeoutMs, &sent);
    if (sent && rc > 0) return rc;
  }
  if (cancelled()) return -1;
  // All four tries failed: the proxy is switched, off if it was on or on from the INI if it was
  // off, and the last try's result is returned.
  ProxyFallback();
  return rc;
}

void CRelaylinkInterface::CancelSync() {
  // Raised before udp is reached, so a call that checks cancelled() after its wait returns sees
  // the change.
  ++cuts_;
  // The udp waits of the moment end at once (the binding is used inside the
  // gate, as every call uses it).
  GateVisit visit(gate_);
  // With the gate not open there are no udp waits to end; the counter alone stops calls that have
  // not reached udp yet.
  if (visit.Inside() && udp_.CancelWaits != nullptr) udp_.CancelWaits();
}

void CRelaylinkInterface::ProxyFallback() {
  if (udp_.SetProxy == nullptr) return;
  // Toggles the proxy: one in use is switched off, and the INI is read only when none is, so
  // repeated failures alternate between direct and proxied sends.
  if (proxyInUse_) {
    udp_.SetProxy("", 0, "", "", 0, false);
    proxyInUse_ = false;
    return;
  }
  std::string ini = StatIniPath();
  // A proxy_enable of 0, or a missing key, leaves the proxy off.
  if (IniReadInt(ini, "PROXY", "proxy_enable", 0) == 0) return;
  std::string server = IniReadStr(ini, "PROXY", "proxy_server", "");
  std::string user = IniReadStr(ini, "PROXY", "proxy_user", "");
  std::string password = IniReadStr(ini, "PROXY", "proxy_pwd", "");
  int port = IniReadInt(ini, "PROXY", "proxy_port", 0);
  int version = IniReadInt(ini, "PROXY", "proxy_version", 0);
  // Enabled only with a server and a non-zero port; otherwise SetProxy is still called, with
  // enable false.
  bool use = !server.empty() && port != 0;
  udp_.SetProxy(server.c_str(), port, user.c_str(), password.c_str(), uint8_t(version), use);
  proxyInUse_ = use;
  if (use) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    // Stored so that DispatchDestination resolves names through the proxy host.
    proxyHost_ = server;
  }
}

int CRelaylinkInterface::SendToSync(uint8_t type, const char* sendBuf, int sendLen, char* recvBuf, int recvBufSize,
                                    int timeoutMs) {
  // The snapshot is taken first, so a CancelSync that lands at any later point ends this call.
  const uint64_t cut = cuts_.load();
  if (recvBuf == nullptr || recvBufSize <= 0) {
    Log("SyncSendData() recv buf is null\n");
    return -1;
  }
  if (!IsNetworkAlive()) {
    Log("SyncSendData() fail, network is not connected\n");
    return -1;
  }
  // After the last Fini the binding is gone (and the table with it): -3
  // before the table is looked at. Otherwise the table first, then the
  // binding: before the first start a type the table lacks gives -1 and
  // its look-up is queued, as at any other time.
  GateVisit visit(gate_);
  if (visit.Closed()) return -3;
  if (!table_.Find(type, nullptr)) {
    QueueServerLookup(type);
    Log("SyncSendData() fail, addr is not exist, service type = %d\n", type);
    return -1;
  }
  if (!visit.Inside()) return -3;
  UDPHANDLE handle = GetThreadUdpHandle();
  // -3 when no per-thread handle could be made or the library is not loaded.
  if (handle == nullptr || udp_.module == nullptr) return -3;
  // 0 when the binding lacks either entry point, as the header's result list gives.
  if (udp_.SendToEx == nullptr || udp_.RecvFrom == nullptr) return 0;
  int rc = SyncSendData(handle, type, sendBuf, sendLen, recvBuf, recvBufSize, timeoutMs, cut);
  if (rc < 0 && cuts_.load() == cut) QueueServerLookup(type);  // a cancelled call says nothing of the server
  return rc;
}

int CRelaylinkInterface::SendToAsyn(uint8_t type, const char* buf, int len) {
  GateVisit visit(gate_);  // the order of a request awaiting its reply
  if (visit.Closed()) return -3;
  ServerEntry entry;
  // Unlike SendToSync, this checks the table before the network.
  if (!table_.Find(type, &entry)) {
    QueueServerLookup(type);
    Log("SendDataAsyn() fail, addr is not exist, service type = %d\n", type);
    return -1;
  }
  if (!IsNetworkAlive()) {
    Log("SendDataAsyn() fail, network is not connected\n");
    return -1;
  }
  if (!visit.Inside()) return -3;
  UDPHANDLE handle = GetThreadUdpHandle();
  if (handle == nullptr || udp_.module == nullptr) return -3;
  if (udp_.SendTo == nullptr) return 0;
  std::string ip = DottedAddress(entry.host);
  int rc = -1;
  // Up to two sends, to port0 and then port1; each stores its index in the table before trying,
  // and a zero port is skipped. With port0 at 0 and port1 at 9000, one send goes to 9000 and index
  // 1 stays stored.
  for (uint8_t attempt = 0; attempt < 2; ++attempt) {
    table_.SetPortIndex(type, attempt);
    uint16_t port = entry.PortFor(attempt);
    if (port == 0) continue;
    Log("start AsynSendData()，service type = %d, ip = %s, port = %d\n", type, ip.c_str(), port);
    rc = udp_.SendTo(handle, buf, len, ip.c_str(), port);
    if (rc == len) break;
    Log("AsynSendData() send data fail，rc = %d, retry = %d\n", rc, attempt);
  }
  return rc;
}

int CRelaylinkInterface::RecvFrom(char* buf, int len) {
  if (buf == nullptr || len <= 0) {
    Log("RecvData() recv buf is null\n");
    return -1;
  }
  GateVisit visit(gate_);
  if (!visit.Inside()) return -3;
  // The calling thread's own handle, so a reply to SendToAsyn is read by the thread that sent the
  // request.
  UDPHANDLE handle = GetThreadUdpHandle();
  if (handle == nullptr || udp_.module == nullptr) return -3;
  if (udp_.RecvFrom == nullptr) return 0;
  return udp_.RecvFrom(handle, buf, len, 0, 0);
}

bool CRelaylinkInterface::GetServerAddr(uint8_t type, uint8_t* addrKind, uint8_t* addr, uint16_t* port0,
                                        uint16_t* port1, uint16_t* port2) {
  ServerEntry entry;
  // A miss queues a look-up, so a later call can succeed once the retriever has filled the table.
  if (!table_.Find(type, &entry)) {
    QueueServerLookup(type);
    Log("RELAYLINKGetServerAddr %d fail", type);
    return false;
  }
  const in_addr_t ipv4 = ServerEntryToIPv4(entry);
  // Always reported as 4, whatever the entry's own kind.
  if (addrKind != nullptr) *addrKind = 4;
  if (port0 != nullptr) *port0 = entry.port0;
  if (port1 != nullptr) *port1 = entry.port1;
  if (port2 != nullptr) *port2 = entry.port2;
  if (addr != nullptr) {
    // All 16 bytes are zeroed, then the first 4 take the IPv4 address, which is 0 when it could
    // not be worked out.
    std::memset(addr, 0, 16);
    std::memcpy(addr, &ipv4, 4);
  }
  Log("RELAYLINKGetServerAddr %d ok, ip = %s", type, entry.host.c_str());
  return true;
}

void CRelaylinkInterface::SetProxy(const char* ip, int port, const char* user, const char* password, uint8_t type,
                                   bool enable) {
  {
    // The gate's scope ends before the flags change. Outside an open gate the binding is not
    // called, but proxyInUse_ and proxyHost_ are still recorded.
    GateVisit visit(gate_);
    if (visit.Inside() && udp_.SetProxy != nullptr) udp_.SetProxy(ip, port, user, password, type, enable);
  }
  proxyInUse_ = enable;
  // Disabling keeps the old proxyHost_; only proxyInUse_ decides whether DispatchDestination uses
  // it.
  if (enable && ip != nullptr) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    proxyHost_ = ip;
  }
}

}  // namespace relaylink
