/*
 * Fills the music and video list rows from their records. AddMusic and AddVideo build a row from
 * the item layout at the given index and pass it to the static FillRow. FillRow marks the row and
 * its check box with the record id and sets each text through the media_text helpers. A missing
 * sub-control only skips its text.
 */
#include "ui/pages/media_lists.h"

#include <string>

#include "ui/pages/media_text.h"

using namespace DuiLib;

namespace {

CControlUI* Sub(CControlUI* row, LPCTSTR name) {
  // A null row, or a row that is not a container, yields null, so callers skip that text.
  auto* c = row ? static_cast<CContainerUI*>(row->GetInterface(u"Container")) : nullptr;
  return c ? c->FindSubControl(name) : nullptr;
}

void SetSubText(CControlUI* row, LPCTSTR name, const std::u16string& text) {
  if (CControlUI* c = Sub(row, name)) c->SetText(text.c_str());
}

// Row and box carry the id; the box knows its row.
void MarkRow(CControlUI* row, LPCTSTR box_name, int32_t id) {
  const std::u16string text = MediaRowKey(id);
  row->SetUserData(text.c_str());
  if (CControlUI* box = Sub(row, box_name)) {
    box->SetUserData(text.c_str());
    // The tag holds the row's address, so a click on the box leads back to its row.
    box->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
}

}  // namespace

std::u16string MediaRowKey(int32_t id) {
  CDuiString s;
  // Id 42 gives "42"; id -7 gives "-7".
  s.Format(u"%d", id);
  return s.str();
}

bool CMusicList::AddMusic(const MusicRecord* record, int index) {
  if (!record) return false;
  CControlUI* row = AddRowFromLayout(m_builder, m_bParsed, u"wnd_xml\\musiclist_item.xml", index);
  if (!row) return false;
  FillRow(row, record);
  return true;
}

void CMusicList::FillRow(CControlUI* row, const MusicRecord* record) {
  // Static and public, so a row can be filled again without AddMusic; a null row or record does
  // nothing.
  if (!row || !record) return;
  MarkRow(row, u"music_checkbox", record->id);
  SetSubText(row, u"music_name", media_text::NameWithoutExtension(record->name));
  SetSubText(row, u"music_timelong", media_text::FormatDuration(record->duration));
  SetSubText(row, u"music_artist", record->artist);
  SetSubText(row, u"music_album", record->albums);
  SetSubText(row, u"music_size", media_text::FormatMusicSize(record->size));
}

bool CVideoList::AddVideo(const VideoRecord* record, int index) {
  if (!record) return false;
  CControlUI* row = AddRowFromLayout(m_builder, m_bParsed, u"wnd_xml\\videolist_item.xml", index);
  if (!row) return false;
  FillRow(row, record);
  return true;
}

void CVideoList::FillRow(CControlUI* row, const VideoRecord* record) {
  if (!row || !record) return;
  MarkRow(row, u"video_checkbox", record->id);
  SetSubText(row, u"video_name", media_text::NameWithoutExtension(record->name));
  SetSubText(row, u"video_type", media_text::ExtensionUpper(record->name));
  SetSubText(row, u"video_timelong", media_text::FormatDuration(record->duration));
  SetSubText(row, u"video_dir", record->folder);
  SetSubText(row, u"video_size", media_text::FormatVideoSize(record->size));
}
