/*
 * Two buttons and a picture control for the layouts. The hot-text and link-text buttons keep the
 * text given by layout or code apart from the text shown, and swap only the shown text as the
 * pointer's state changes. The thumbnail control paints an absolute-path picture into the
 * rectangles PlaceThumbnail computes, decoded at the size ThumbnailDecodeSize gives.
 */
#include "ui/controls/button_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace DuiLib;

namespace {
bool Is(LPCTSTR a, LPCTSTR b) { return CompareNoCase(a, b) == 0; }
bool IsMouseEvent(int type) { return type > UIEVENT__MOUSEBEGIN && type < UIEVENT__MOUSEEND; }
}  // namespace

// ---------------- CButtonStateUI ----------------

void CButtonStateUI::SetText(LPCTSTR pstrText) {
  m_sNormalText = pstrText;
  CButtonUI::SetText(pstrText);
}

void CButtonStateUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // Both texts are recorded before the base class sees the attribute, so leaving the button can
  // bring back the layout's text.
  if (Is(pstrName, u"text")) m_sNormalText = pstrValue;
  else if (Is(pstrName, u"hottext")) m_sHotText = pstrValue;
  CButtonUI::SetAttribute(pstrName, pstrValue);
}

void CButtonStateUI::DoEvent(TEventUI& event) {
  if (m_sHotText.IsEmpty()) {
    CButtonUI::DoEvent(event);
    return;
  }
  if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  // The base SetText is called, not this class's, so the remembered normal text is not overwritten
  // by the hot one.
  if (event.Type == UIEVENT_MOUSEENTER && IsEnabled()) CButtonUI::SetText(m_sHotText);
  else if (event.Type == UIEVENT_MOUSELEAVE && IsEnabled()) CButtonUI::SetText(m_sNormalText);
  CButtonUI::DoEvent(event);
}

// ---------------- CLinkTextUI ----------------

void CLinkTextUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!Is(pstrName, u"linkfont")) {
    CButtonUI::SetAttribute(pstrName, pstrValue);
    return;
  }
  std::string hex = CDuiString(pstrValue).ToUtf8();
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  // Read as hexadecimal after an optional '#', so "#1A" and "1a" both give 26. Text strtol cannot
  // read gives 0, which turns the link font off.
  m_iLinkFont = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
}

void CLinkTextUI::DoEvent(TEventUI& event) {
  if (!m_bPlainKept) {
    m_sPlainText = GetText();
    m_bPlainKept = true;
  }
  UINT before = m_uButtonState;
  CButtonUI::DoEvent(event);
  // Only a change of button state re-marks the text. For example, with font 3 and the text More, a
  // hot or pressed button shows {f 3}More{/f}.
  if (m_uButtonState == before) return;
  if ((m_uButtonState & (UISTATE_PUSHED | UISTATE_HOT)) && m_iLinkFont != 0) {
    CDuiString linked;
    linked.Format(u"{f %d}%s{/f}", m_iLinkFont, m_sPlainText.GetData());
    SetText(linked);
  } else {
    SetText(m_sPlainText);
  }
}

// ---------------- CThumbnailImageUI ----------------

ThumbnailPlacement PlaceThumbnail(int w, int h, int W, int H) {
  ThumbnailPlacement p{RECT(), RECT()};
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return p;
  p.dest = MakeRect(0, 0, W, H);
  p.source = MakeRect(0, 0, w, h);
  const double wr = static_cast<double>(w) / W;
  const double hr = static_cast<double>(h) / H;
  if (wr < 1) {
    p.dest.left = (W - w) / 2;
    p.dest.right = p.dest.left + w;
  }
  if (hr < 1) {
    p.dest.top = (H - h) / 2;
    p.dest.bottom = p.dest.top + h;
  }
  const double aspect = static_cast<double>(p.dest.Width()) / p.dest.Height();
  // For example, 400 x 200 into 100 x 100 gives wr 4, hr 2 and aspect 1, so a 200-wide source from
  // x 100 to 300 fills the whole control. A 50 x 50 picture gets dest 25..75 both ways and is
  // drawn whole.
  if (hr < wr && wr > 1) {
    long width = std::lround(aspect * h);
    p.source.left = std::labs(w - width) / 2;
    p.source.right = p.source.left + width;
  } else if (hr > wr && hr > 1) {
    long height = std::lround(w / aspect);
    p.source.top = std::labs(h - height) / 2;
    p.source.bottom = p.source.top + height;
  }
  return p;
}

SIZE ThumbnailDecodeSize(int w, int h, int W, int H) {
  // For example, 400 x 200 into 100 x 100: 100*200 < 100*400, so the width becomes 400*100/200 =
  // 200, giving 200 x 100.
  if (w <= W || h <= H || W <= 0 || H <= 0) return SIZE{w, h};
  // Scaled by the larger of W / w and H / h: the other side still covers.
  if (static_cast<int64_t>(W) * h >= static_cast<int64_t>(H) * w)
    return SIZE{W, std::max<long>(H, std::lround(static_cast<double>(h) * W / w))};
  return SIZE{std::max<long>(W, std::lround(static_cast<double>(w) * H / h)), H};
}

PictureSize CThumbnailImageUI::DecodeSizeFor(SIZE box) const {
  return [box](int w, int h) { return ThumbnailDecodeSize(w, h, static_cast<int>(box.cx), static_cast<int>(box.cy)); };
}

void CThumbnailImageUI::PaintBkImage(HDC hDC) {
  // Only a path starting with '/' takes the thumbnail route; skin image strings go to the base
  // painter.
  if (m_sBkImage.IsEmpty() || m_sBkImage[0] != u'/') {
    CPngImageUI::PaintBkImage(hDC);
    return;
  }
  LoadImageFile();
  if (!m_pImage) return;
  ThumbnailPlacement p = PlaceThumbnail(m_pImage->nX, m_pImage->nY, static_cast<int>(m_rcItem.Width()),
                                        static_cast<int>(m_rcItem.Height()));
  if (p.dest.IsEmpty()) return;
  // PlaceThumbnail's dest is relative to the control, so it is shifted by the control's top-left
  // corner; 255 is full opacity.
  RECT dest = MakeRect(m_rcItem.left + p.dest.left, m_rcItem.top + p.dest.top, m_rcItem.left + p.dest.right,
                       m_rcItem.top + p.dest.bottom);
  hDC->DrawImage(*m_pImage, dest, p.source, 255);
}
