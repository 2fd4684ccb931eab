/*
 * Binds the shared media manager to music through a kind table that holds the music commands, the
 * reply element, the id child, the upload folder, the message ids and the log formats.
 */
#include "app/data/music_mgr.h"

#include "app/core/message_ids.h"

const MediaKind CMusicMgr::kKind = {
    u"music_list", u"music_count", u"music_info", u"music_del", u"music_add", u"music", u"m",
    u"sdcard/Tamsil/Music/",
    msg::kMusicBusy, msg::kMusicListLoaded, msg::kMusicAdded, msg::kMusicDeleted, msg::kMusicCount,
    "music_count: %d", "Add Music Sucess, music_id:%d ", "UploadMusic Sucess, sdcard path:%s"};

CMusicMgr::CMusicMgr() : CMediaMgr<MusicRecord>(kKind) {}

// Here, before the media manager's part begins to go.
CMusicMgr::~CMusicMgr() { StopCommands(); }
