// CMediaMgr: what the music and video managers share, written once. A
// list of the phone's files of one kind ("<kind>_list", kept in the kind's
// order), its count, single entries ("<kind>_info"), deletion and
// registration ("<kind>_del", "<kind>_add"), and the moves between the PC
// and the phone over the FTP channel: an upload goes into the kind's phone
// folder and is then registered; an export downloads the file into a local
// folder through a temporary name.
//
// Posts (numbers per kind, MediaKind): busy (1 / 0), list loaded (0),
// record added by "<kind>_info" (id), record deleted (id), count (count),
// and 1240 after a delete and after an upload. An "<kind>_info" reply
// that adds one new file posts "added" with its id; one that adds more, or
// brings a file the list holds, posts "list loaded" once, and the page
// builds its rows again from the list.
//
// Replies are read outside the data lock and taken in under it at once
// (a list reply first takes in what was deleted or brought by
// "<kind>_info" since the list was asked, list_journal.h, so no file
// added meanwhile goes missing and none deleted comes back):
// records are found by id through an index, and the new files of a reply
// are sorted among themselves and merged into the list (the whole list is
// sorted when a file it held changed), so a reply of many files holds the
// lock about as long as its size. A deletion takes its record out in
// constant time (amortised, id_list.h): deleting every file one by one
// costs about the list's size in all.
//
// A reply keeps at most kListLimits.records files in the list (a list
// reply its first ones, an info reply new ones while the list holds fewer);
// the rest stay on the phone untouched (logged): what a reply makes the
// manager keep is bounded whatever its elements.
//
// Pages read the list a record at a time: its keys in order (GetKeys), then
// the record of each row as the row is built (FindRecord): each file gets a
// serial as the manager takes it in (record_key.h), kept while the list
// holds it (an "<kind>_info" reply that brings it again updates it in
// place), so a key finds that very file, or none once it is gone. Workers
// and tests may copy the whole list (GetList); exports work on a copy taken
// under the data lock. The deletions, registrations and transfers a page's
// batch makes take its job control (phone_job.h; none: nothing cuts them
// short): every exchange and transfer of one call answers to it.
//
// Threading: calls from the UI thread or a page's worker (uploads,
// exports, deletions); replies of asynchronous commands on socket threads,
// of synchronous ones on the caller's thread. The data lock guards the
// records with their index and counters, the journal, the count and the
// loaded flag.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/data_mgr.h"
#include "app/data/id_list.h"
#include "app/data/list_journal.h"
#include "app/data/media_record.h"
#include "app/data/record_key.h"

struct FtpTransferContext;
class PhoneJobControl;

// The names, numbers and texts of one kind.
struct MediaKind {
  const char16_t* list_command;   // "music_list"
  const char16_t* count_command;  // "music_count"
  const char16_t* info_command;   // "music_info"
  const char16_t* del_command;    // "music_del"
  const char16_t* add_command;    // "music_add"
  const char16_t* element;        // "music": one per file in list and info replies
  const char16_t* id_child;       // "m": the child of info and delete requests
  const char16_t* phone_folder;   // "sdcard/Tamsil/Music/": uploads go here
  uint32_t busy_message;
  uint32_t loaded_message;
  uint32_t added_message;
  uint32_t deleted_message;
  uint32_t count_message;
  const char* count_log;   // "music_count: %d"
  const char* add_log;     // "Add Music Sucess, music_id:%d "
  const char* upload_log;  // "UploadMusic Sucess, sdcard path:%s"
};

template <typename Record>
class CMediaMgr : public CDataMgr {
 public:
  // Far above any real phone's music or videos.
  static constexpr ListLimits kListLimits{100000, 0};

  ~CMediaMgr() override;

  // Nothing while busy or when the list holds records.
  void LoadList();
  // Nothing while busy.
  void RefreshList();
  void RequestCount();
  // "<kind>_del" on the calling thread; returns once its reply was handled,
  // or once the job is cancelled (the reply, or a reload when none comes,
  // still reaches the list: CDataMgr::SendJobRequest).
  void DeleteRecord(int32_t id, PhoneJobControl* job = nullptr);
  // One "<kind>_info" for all ids, in order, also while a list is on its
  // way (what it brings is taken into that list); nothing before a first
  // list was asked for (it brings every file) or for no ids.
  void RequestInfo(const std::vector<int32_t>& ids);
  // "<kind>_add" of a phone path, on the calling thread; sent and taken in
  // also when the job was cancelled, since the file is on the phone.
  void AddRecord(const std::u16string& phone_path, PhoneJobControl* job = nullptr);
  // Uploads the local file into the kind's phone folder under its own file
  // name, registers it and posts 1240; false (nothing posted) when the
  // upload failed. `context` (may be null) gets the FTP progress.
  bool Upload(const std::u16string& local_path, FtpTransferContext* context, PhoneJobControl* job = nullptr);
  // Downloads the record's file into `local_folder` under its phone file
  // name; false for an unknown id, a file name that is not a plain name, or
  // a failed transfer (nothing is left behind then).
  bool Export(const std::u16string& local_folder, int32_t id, FtpTransferContext* context,
              PhoneJobControl* job = nullptr);

  // Every record (workers and tests; a page reads GetKeys and FindRecord).
  std::vector<Record> GetList();
  // The keys of the records in the list's order; the record of a key (none
  // once it is gone), found through an index of the serials.
  std::vector<RecordKey> GetKeys();
  std::optional<Record> FindRecord(const RecordKey& key);
  // The first record with the id, found through the index.
  std::optional<Record> FindRecordById(int32_t id);
  // How many records were handed out as copies so far (tests: a page's
  // fill copies a record a row, as its row is built).
  int64_t RecordsCopied();
  int32_t GetCount();
  // How many ids were compared to find records so far (tests: about one a
  // lookup, however many records there are).
  int64_t IdCompares();
  // How many records were visited, moved in the list or entered into its
  // index so far (tests: about one a record for a load, a reply or a run of
  // deletions, never the list's size for each deletion).
  int64_t ListSteps();
 protected:
  explicit CMediaMgr(const MediaKind& kind);

  void OnReply(const std::u16string& command, const std::u16string& param, CXmlReader& reader,
               const CBufferT<unsigned char>& reply) override;
  void ReloadList() override { RefreshList(); }
  void OnFailed(const std::u16string& command, const std::u16string& param) override;

  // What the kinds name after themselves (UpdateMusicCount, ...); each takes
  // the data lock.
  // The count := the records, posted.
  void UpdateCount();
  // Removes the first record with the id; nothing when there is none.
  void RemoveById(int32_t id);
  // Removes every record.
  void ClearRecords();

 private:
  // A file as the list's changes name it: what an "_info" reply brought,
  // or none once deleted.
  using MediaJournal = ListJournal<int32_t, std::optional<Record>>;
  // What TakeIn did.
  struct TakenIn {
    size_t added = 0;
    int32_t added_id = 0;  // the last file added
    bool replaced = false;
  };

  // "<kind>_list", with a ticket of the journal.
  void AskList();
  void OnList(CXmlReader& reader, const std::u16string& param);
  void OnInfo(CXmlReader& reader);
  // Under the data lock: the files into the list, in its order; a file it
  // holds is updated in place (its serial kept), a new one added while the
  // list holds fewer than `limit` (the others counted into `left_out`).
  TakenIn TakeIn(std::vector<Record>& files, size_t limit, size_t& left_out);

  const MediaKind& kind_;
  IdListCounters counters_;                // guarded by the data lock
  IdList<Record> records_{&counters_};     // guarded by the data lock; in the kind's order, found by id
  MediaJournal journal_;                   // guarded by the data lock: changes while a list is on its way
  int32_t count_ = 0;                      // guarded by the data lock
  int64_t copied_ = 0;                     // guarded by the data lock
  bool loaded_ = false;                    // guarded by the data lock: a list reply arrived
};
