#include "app/data/media_mgr.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/agent/cmd_package.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/data/phone_job.h"
#include "app/data/phone_transfer.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "foundation/xml/xml_reader.h"

namespace {

// What differs between the record types.
void ReadRecord(const CXmlReader& reader, MusicRecord& record) { record = ReadMusicRecord(reader); }
void ReadRecord(const CXmlReader& reader, VideoRecord& record) { record = ReadVideoRecord(reader); }
bool Before(const MusicRecord& a, const MusicRecord& b) { return MusicBefore(a, b); }
bool Before(const VideoRecord& a, const VideoRecord& b) { return VideoBefore(a, b); }

template <typename Record>
bool InOrder(const Record& a, const Record& b) {
  return Before(a, b);
}

template <typename Record>
void SortRecords(std::vector<Record>& records) {
  std::stable_sort(records.begin(), records.end(), InOrder<Record>);
}

// `records` in order up to `first_new`: the records from there are sorted
// and merged in, as a stable sort of the whole would place them (a new
// record after a listed one of the same place).
template <typename Record>
void MergeNewRecords(std::vector<Record>& records, size_t first_new) {
  const auto from = records.begin() + static_cast<std::ptrdiff_t>(first_new);
  std::stable_sort(from, records.end(), InOrder<Record>);
  std::inplace_merge(records.begin(), from, records.end(), InOrder<Record>);
}

}  // namespace

template <typename Record>
CMediaMgr<Record>::CMediaMgr(const MediaKind& kind) : CDataMgr(kind.busy_message, kListLimits), kind_(kind) {}

template <typename Record>
CMediaMgr<Record>::~CMediaMgr() {
  StopCommands();  // done already by the music and video managers
  ClearRecords();
}

// --- requests -------------------------------------------------------------------

template <typename Record>
void CMediaMgr<Record>::LoadList() {
  {
    base::CSingleLock hold(&DataLock());
    if (!records_.empty()) return;
  }
  if (!BeginLoad()) return;
  AskList();
}

template <typename Record>
void CMediaMgr<Record>::RefreshList() {
  if (!BeginLoad()) return;
  AskList();
}

template <typename Record>
void CMediaMgr<Record>::AskList() { AskJournaledList(journal_, kind_.list_command); }

template <typename Record>
void CMediaMgr<Record>::RequestCount() {
  SendGet(kind_.count_command);
}

template <typename Record>
void CMediaMgr<Record>::DeleteRecord(int32_t id, PhoneJobControl* job) {
  CXmlDocument request;
  BuildRequestXml(request, kind_.del_command, u"GET");
  request.AddChildElement(kind_.id_child);
  request.SetChildAttribute(u"id", id);
  SendJobRequest(kind_.del_command, request, DecimalText(id), CommandsOf(job));
}

template <typename Record>
void CMediaMgr<Record>::RequestInfo(const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  {
    // Until a first list is asked for, that list brings every file. Once
    // one is on its way (the phone may have made it before these files
    // came) or has come, their details are asked for: a reply that comes
    // before the list is swapped in is kept by the journal and taken into
    // it, one that comes after is taken into the list itself.
    base::CSingleLock hold(&DataLock());
    if (!loaded_ && !journal_.Recording()) return;
  }
  CXmlDocument request;
  BuildRequestXml(request, kind_.info_command, u"GET");
  for (int32_t id : ids) {
    request.AddChildElement(kind_.id_child);
    request.SetChildAttribute(u"id", id);
  }
  SendRequest(kind_.info_command, request, std::u16string(), false);
}

template <typename Record>
void CMediaMgr<Record>::AddRecord(const std::u16string& phone_path, PhoneJobControl* job) {
  CXmlDocument request;
  BuildRequestXml(request, kind_.add_command, u"POST");
  request.AddChildElement(u"file");
  request.SetChildAttribute(u"file", phone_path);
  // The file is on the phone: registered even when the job was let go.
  SendJobRequest(kind_.add_command, request, std::u16string(), CommandsOf(job), true);
}

// --- transfers ------------------------------------------------------------------------

template <typename Record>
bool CMediaMgr<Record>::Upload(const std::u16string& local_path, FtpTransferContext* context,
                               PhoneJobControl* job) {
  const std::u16string phone_path = kind_.phone_folder + FileNameOf(local_path);
  if (!UploadToPhone(local_path, phone_path, context, TransferCancelOf(job))) return false;
  PD_LOG_INFO(kind_.upload_log, WStringToAnsi(phone_path).c_str());
  AddRecord(phone_path, job);
  PostPhoneMessage(msg::kPhoneContentChanged, 0, 0);
  return true;
}

template <typename Record>
bool CMediaMgr<Record>::Export(const std::u16string& local_folder, int32_t id, FtpTransferContext* context,
                               PhoneJobControl* job) {
  const std::optional<Record> record = FindRecordById(id);  // a copy: a reply may rebuild the list meanwhile
  if (!record) return false;
  const std::u16string name = FileNameOf(record->file);
  if (!IsExportFileName(name)) {
    PD_LOG_ERROR("export refused: the phone file %s has no plain file name, or a hidden one",
                 WStringToAnsi(record->file).c_str());
    return false;
  }
  DownloadLimits limits = ListedFileLimits(record->size);
  limits.cancel = TransferCancelOf(job);
  return DownloadFromPhone(record->file, local_folder + u"/" + name, context, false, limits);
}

// --- copies for the pages ------------------------------------------------------------

template <typename Record>
std::vector<Record> CMediaMgr<Record>::GetList() {
  base::CSingleLock hold(&DataLock());
  copied_ += static_cast<int64_t>(records_.size());
  return records_.Copy();
}

template <typename Record>
std::vector<RecordKey> CMediaMgr<Record>::GetKeys() {
  base::CSingleLock hold(&DataLock());
  std::vector<RecordKey> keys;
  keys.reserve(records_.size());
  records_.ForEach([&keys](const Record& record) { keys.push_back(RecordKey{record.id, record.serial}); });
  return keys;
}

template <typename Record>
std::optional<Record> CMediaMgr<Record>::FindRecord(const RecordKey& key) {
  base::CSingleLock hold(&DataLock());
  const Record* record = records_.FindSerial(key.serial);
  if (record == nullptr || record->id != key.id) return std::nullopt;
  ++copied_;
  return *record;
}

template <typename Record>
std::optional<Record> CMediaMgr<Record>::FindRecordById(int32_t id) {
  base::CSingleLock hold(&DataLock());
  const Record* record = records_.Find(id);
  if (record == nullptr) return std::nullopt;
  ++copied_;
  return *record;
}

template <typename Record>
int64_t CMediaMgr<Record>::RecordsCopied() {
  base::CSingleLock hold(&DataLock());
  return copied_;
}

template <typename Record>
int32_t CMediaMgr<Record>::GetCount() {
  base::CSingleLock hold(&DataLock());
  return count_;
}

template <typename Record>
int64_t CMediaMgr<Record>::IdCompares() {
  base::CSingleLock hold(&DataLock());
  return counters_.compares;
}

template <typename Record>
int64_t CMediaMgr<Record>::ListSteps() {
  base::CSingleLock hold(&DataLock());
  return counters_.steps;
}

// --- replies ---------------------------------------------------------------------------

template <typename Record>
void CMediaMgr<Record>::OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
                                const CBufferT<unsigned char>&) {
  if (command == kind_.list_command) {
    OnList(reader, param);
  } else if (command == kind_.del_command) {
    const int32_t id = ReadDecimal(param);
    base::CSingleLock hold(&DataLock());
    RemoveById(id);
    PostPhoneMessage(kind_.deleted_message, static_cast<uintptr_t>(id), 0);
    UpdateCount();
    PostPhoneMessage(msg::kPhoneContentChanged, 0, 0);
  } else if (command == kind_.count_command) {
    int32_t count = 0;
    {
      base::CSingleLock hold(&DataLock());
      if (ReadCountElement(reader, count_)) PD_LOG_TRACE(kind_.count_log, count_);
      count = count_;
    }
    PostPhoneMessage(kind_.count_message, static_cast<uintptr_t>(count), 0);
  } else if (command == kind_.add_command) {
    if (!reader.FindElement(u"m")) return;
    const int32_t id = ReadDecimal(reader.GetAttribute(u"id"));
    PD_LOG_INFO(kind_.add_log, id);
    RequestInfo({id});
  } else if (command == kind_.info_command) {
    OnInfo(reader);
  }
}

template <typename Record>
void CMediaMgr<Record>::OnFailed(const std::u16string& command, const std::u16string& param) {
  if (command != kind_.list_command) return;
  DropListTicket(journal_, param);
}

template <typename Record>
void CMediaMgr<Record>::OnList(CXmlReader& reader, const std::u16string& param) {
  const typename MediaJournal::Ticket ticket = AdoptListTicket(journal_, param);
  const size_t limit = CurrentListLimits().records;
  std::vector<Record> records;  // read and sorted outside the lock
  size_t left_out = 0;
  while (reader.FindElement(kind_.element)) {
    if (records.size() >= limit) {
      ++left_out;
      continue;
    }
    records.emplace_back();
    ReadRecord(reader, records.back());
    records.back().serial = NextRecordSerial();
  }
  LogLeftOut(WStringToAnsi(kind_.list_command).c_str(), "files", left_out, limit);
  records.shrink_to_fit();  // a list grown by doubling holds up to twice its records
  SortRecords(records);
  base::CSingleLock hold(&DataLock());
  records_.Assign(std::move(records));
  records_.Reindex();
  // What changed since the list was asked; each file named once.
  std::vector<Record> brought;
  for (auto& [id, change] : journal_.Close(ticket)) {
    if (change) {
      brought.push_back(std::move(*change));
    } else {
      records_.Remove(id);
    }
  }
  size_t brought_left_out = 0;
  if (!brought.empty()) TakeIn(brought, limit, brought_left_out);
  loaded_ = true;
  SetBusy(false);
  PostPhoneMessage(kind_.loaded_message, 0, 0);
  UpdateCount();
}

// Every element of the reply (one per id asked for). A file the list
// already holds (registered again after an upload that replaced it) is
// updated in place. One new file is announced by its id; more, or any
// update, tell the page to build its rows again.
template <typename Record>
void CMediaMgr<Record>::OnInfo(CXmlReader& reader) {
  const size_t limit = CurrentListLimits().records;
  std::vector<Record> files;  // read outside the lock
  size_t left_out = 0;
  while (reader.FindElement(kind_.element)) {
    if (files.size() >= limit) {  // more than the list may hold, known or not
      ++left_out;
      continue;
    }
    files.emplace_back();
    ReadRecord(reader, files.back());
  }
  if (files.empty()) return;
  base::CSingleLock hold(&DataLock());
  if (journal_.Recording()) {
    for (const Record& file : files) journal_.Record(file.id, file);
  }
  const TakenIn taken = TakeIn(files, limit, left_out);
  LogLeftOut(WStringToAnsi(kind_.info_command).c_str(), "files", left_out, limit);
  if (taken.added == 0 && !taken.replaced) return;
  if (taken.added == 1 && !taken.replaced) {
    PostPhoneMessage(kind_.added_message, static_cast<uintptr_t>(taken.added_id), 0);
  } else {
    PostPhoneMessage(kind_.loaded_message, 0, 0);
  }
  UpdateCount();
}

template <typename Record>
typename CMediaMgr<Record>::TakenIn CMediaMgr<Record>::TakeIn(std::vector<Record>& files, size_t limit,
                                                              size_t& left_out) {
  TakenIn taken;
  records_.Compact();  // the places of deleted files closed up: the new files follow those left
  const size_t listed = records_.size();
  for (Record& file : files) {
    if (Record* known = records_.Find(file.id)) {
      file.serial = known->serial;  // the same file, as the pages name it
      *known = std::move(file);
      taken.replaced = true;
      continue;
    }
    if (listed + taken.added >= limit) {
      ++left_out;
      continue;
    }
    ++taken.added;
    taken.added_id = file.id;
    file.serial = NextRecordSerial();
    records_.Append(std::move(file));  // a repeat of the id in this reply finds it
  }
  // The list was in order: new files are merged in; a file updated in
  // place may have to move, and then the whole list is sorted.
  std::vector<Record>& records = records_.Edit();
  if (taken.replaced) {
    SortRecords(records);
  } else {
    MergeNewRecords(records, listed);
  }
  records_.Reindex();
  return taken;
}

template <typename Record>
void CMediaMgr<Record>::UpdateCount() {
  base::CSingleLock hold(&DataLock());
  count_ = static_cast<int32_t>(records_.size());
  PostPhoneMessage(kind_.count_message, static_cast<uintptr_t>(count_), 0);
}

template <typename Record>
void CMediaMgr<Record>::RemoveById(int32_t id) {
  base::CSingleLock hold(&DataLock());
  journal_.Record(id, std::nullopt);
  records_.Remove(id);
}

template <typename Record>
void CMediaMgr<Record>::ClearRecords() {
  base::CSingleLock hold(&DataLock());
  records_.Clear();
}

template class CMediaMgr<MusicRecord>;
template class CMediaMgr<VideoRecord>;
