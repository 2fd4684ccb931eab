// The hover-text button, the link text, the group line, the thumbnail
// placement and painting, and the check-box row.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "ui/controls/tests/controls_fixture.h"

namespace controls_test {
namespace {

// The hot text appears only while the button itself is hot; hovering another control brings back
// its normal text.
TEST_F(ControlsTest, ButtonStateShowsItsHotTextOnlyWhenItHasOne) {
  auto* btn = static_cast<CButtonStateUI*>(wnd.PM().FindControl(u"state_btn"));
  auto* plain = static_cast<CButtonStateUI*>(wnd.PM().FindControl(u"plain_state_btn"));
  HoverControl(btn);
  EXPECT_EQ(btn->GetText(), u"立即安装");
  // Moving the hover to the plain button restores btn's text; the plain one, with no hot text,
  // keeps its normal text while hot.
  HoverControl(plain);
  EXPECT_EQ(btn->GetText(), u"安装");
  EXPECT_EQ(plain->GetText(), u"安装");
  // SetText changes the normal text, so the new text survives a later hover and leave.
  btn->SetText(u"重试");
  EXPECT_EQ(btn->GetNormalText(), u"重试");
  HoverControl(btn);
  HoverControl(plain);
  EXPECT_EQ(btn->GetText(), u"重试");
}

// While hot, the text is wrapped in a font tag naming the link font (10); when the hover leaves,
// the bare text returns.
TEST_F(ControlsTest, LinkTextUsesItsLinkFontWhileHot) {
  auto* link = static_cast<CLinkTextUI*>(wnd.PM().FindControl(u"link"));
  EXPECT_EQ(link->GetLinkFont(), 10);
  HoverControl(link);
  EXPECT_EQ(link->GetText(), u"{f 10}abc{/f}");
  HoverControl(wnd.PM().FindControl(u"state_btn"));
  EXPECT_EQ(link->GetText(), u"abc");
}

// The line child takes the group's line colour as its background and lies 1 pixel high along the
// group's top edge, full width. A group made in code keeps its default colour.
TEST_F(ControlsTest, GroupDrawsItsLineAcrossTheTopEdge) {
  auto* group = static_cast<CListGroudUI*>(wnd.PM().FindControl(u"group"));
  wnd.PM().UpdateLayout();
  EXPECT_EQ(group->GetLineColor(), 0xFF00FF00u);
  EXPECT_EQ(group->GetLine()->GetBkColor(), 0xFF00FF00u);
  const RECT& rc = group->GetPos();
  const RECT& line = group->GetLine()->GetPos();
  EXPECT_EQ(line.top, rc.top);
  EXPECT_EQ(line.bottom, rc.top + 1);
  EXPECT_EQ(line.left, rc.left);
  EXPECT_EQ(line.right, rc.right);
  EXPECT_EQ(CListGroudUI().GetLineColor(), 0xFF050000u);
}

// A picture larger than the control one way is cropped around its centre that way; one smaller is
// centred. For example, 200x100 into 100x100 shows source x 50..150, and 50x50 sits at 25..75. A
// zero size in either the picture or the control gives empty rectangles.
TEST(PlaceThumbnail, LargerPicturesAreCroppedAroundTheCentreSmallerOnesCentred) {
  struct Case { int w, h, W, H; RECT dest, source; };
  const Case cases[] = {
      {200, 100, 100, 100, MakeRect(0, 0, 100, 100), MakeRect(50, 0, 150, 100)},
      {50, 50, 100, 100, MakeRect(25, 25, 75, 75), MakeRect(0, 0, 50, 50)},
      {200, 50, 100, 100, MakeRect(0, 25, 100, 75), MakeRect(50, 0, 150, 50)},
      {50, 200, 100, 100, MakeRect(25, 0, 75, 100), MakeRect(0, 50, 50, 150)},
      {300, 200, 100, 100, MakeRect(0, 0, 100, 100), MakeRect(50, 0, 250, 200)},
      {100, 100, 100, 100, MakeRect(0, 0, 100, 100), MakeRect(0, 0, 100, 100)},
      {0, 100, 100, 100, RECT(), RECT()},
      {100, 100, 0, 100, RECT(), RECT()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H);
    ThumbnailPlacement p = PlaceThumbnail(c.w, c.h, c.W, c.H);
    EXPECT_EQ(Str(p.dest), Str(c.dest));
    EXPECT_EQ(Str(p.source), Str(c.source));
  }
}

// The decode size is scaled just to cover the control. For example, 8192x4096 into 162x142 scales
// by 142/4096, giving 284x142. Decoding at that size and placing it gives source and destination
// of equal size, showing the same share of the picture (within 0.01) as the full-size placement.
TEST(PlaceThumbnail, PicturesAreDecodedAtTheSizeTheyAreDrawnPixelForPixel) {
  struct Case { int w, h, W, H; long dw, dh; };
  const Case cases[] = {
      {8192, 4096, 162, 142, 284, 142},  // scaled to cover the height
      {4096, 8192, 162, 142, 162, 324},  // ... the width
      {300, 200, 100, 100, 150, 100},
      {1000, 999, 100, 100, 100, 100},   // rounded, never below the control
      {200, 50, 100, 100, 200, 50},      // smaller one way: kept, cropped the other
      {100, 100, 100, 100, 100, 100},
      {50, 50, 100, 100, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H);
    const SIZE d = ThumbnailDecodeSize(c.w, c.h, c.W, c.H);
    EXPECT_EQ(d.cx, c.dw);
    EXPECT_EQ(d.cy, c.dh);
    // Placed as decoded, it is drawn unscaled, and shows the same part of
    // the picture as the picture at its own size would.
    const ThumbnailPlacement at = PlaceThumbnail(static_cast<int>(d.cx), static_cast<int>(d.cy), c.W, c.H);
    EXPECT_EQ(at.source.Width(), at.dest.Width());
    EXPECT_EQ(at.source.Height(), at.dest.Height());
    const ThumbnailPlacement full = PlaceThumbnail(c.w, c.h, c.W, c.H);
    // For 300x200, the full placement shows 200 of 300 columns and the decoded 150x100 shows 100
    // of 150, both about 0.667.
    EXPECT_NEAR(static_cast<double>(at.source.Width()) / d.cx, static_cast<double>(full.source.Width()) / c.w, 0.01);
    EXPECT_NEAR(static_cast<double>(at.source.Height()) / d.cy, static_cast<double>(full.source.Height()) / c.h, 0.01);
  }
}

// Writes a w x h opaque PNG to a temporary file; returns its path.
std::string WritePng(int w, int h) {
  // mkstemp rewrites the six X's in place, so the path must be a writable array.
  char path[] = "/tmp/thumb_test_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  // Only the name is needed: libpng writes the file again by its path.
  close(fd);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  // Every byte is 0xFF, so each RGBA pixel is opaque white.
  std::vector<png_byte> pixels(static_cast<size_t>(w) * h * 4, 0xFF);
  // A row stride of 0 lets libpng take the row length from the width and format.
  if (!png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr)) return {};
  return path;
}

// A file picture is decoded on a worker at the size given by ThumbnailDecodeSize and drawn
// cropped. The recorded op's colour field carries that decoded size packed as width*65536+height;
// 800x400 decodes to 200x100 and fills the control.
TEST_F(ControlsTest, ThumbnailPaintsAFileCroppedAndASkinPictureTheLibrarysWay) {
  auto* thumb = static_cast<CThumbnailImageUI*>(wnd.PM().FindControl(u"thumb"));
  wnd.PM().UpdateLayout();
  const RECT rc = thumb->GetPos();  // 100 x 100
  struct Case {
    int w, h;
    uint32_t decoded;  // width * 65536 + height
    RECT dest;         // in the control
  } cases[] = {
      {200, 50, 200u * 65536 + 50, MakeRect(0, 25, 100, 75)},     // smaller one way: its own size, cropped
      {800, 400, 200u * 65536 + 100, MakeRect(0, 0, 100, 100)},  // larger: decoded to just cover the control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::string file = WritePng(c.w, c.h);
    ASSERT_FALSE(file.empty());
    thumb->SetBkImage(CDuiString::FromUtf8(file));
    CRecordingRenderTarget empty;
    thumb->PaintBkImage(&empty);  // asks a picture worker; the tile is empty until it is there
    EXPECT_TRUE(empty.Ops().empty());
    // Lets the fixture's host deliver the worker's result, after which a paint finds the picture.
    host->Advance(0);
    CRecordingRenderTarget target;
    thumb->PaintBkImage(&target);
    // Removed before the assertions, since a failing ASSERT returns from the test.
    unlink(file.c_str());
    ASSERT_EQ(target.Ops().size(), 1u);
    EXPECT_EQ(target.Ops()[0].kind, 'I');
    EXPECT_EQ(target.Ops()[0].color, c.decoded);
    EXPECT_EQ(Str(target.Ops()[0].rc), Str(MakeRect(rc.left + c.dest.left, rc.top + c.dest.top, rc.left + c.dest.right,
                                                    rc.top + c.dest.bottom)));
    ASSERT_NE(thumb->GetImage(), nullptr);
    // One element per pixel: 200*100 = 20000 for the second case.
    EXPECT_EQ(thumb->GetImage()->pixels.size(), static_cast<size_t>(c.decoded >> 16) * (c.decoded & 0xFFFF));
  }

  // A picture of the skin is stretched over the control, as the library's image control does.
  CThumbnailImageUI skinThumb;
  skinThumb.SetBkImage(u"png/dot.png");
  // Placed at the same rectangle as the skin control so its single op can be compared with rc.
  skinThumb.SetPos(rc, false);
  CRecordingRenderTarget skin;
  skinThumb.PaintBkImage(&skin);
  ASSERT_EQ(skin.Ops().size(), 1u);
  EXPECT_EQ(Str(skin.Ops()[0].rc), Str(rc));
}

// Hovering shows the hidden check box and title layer; a click checks the box and shows the select
// label. A mouse-leave keeps the layer while the row is checked and hides it once it is unchecked.
TEST_F(ControlsTest, CheckBoxRowTogglesItsBoxOnClickAndKeepsTheLayerOfACheckedRow) {
  CDialogBuilder builder;
  auto* row = new CListContainerElementMultUI;
  builder.CreateFromText(
      u"<HorizontalLayout><CheckBox name=\"checkbox\" width=\"20\" visible=\"false\"/>"
      u"<Label name=\"titlelabel\" visible=\"false\"/><Label name=\"selectlabel\" width=\"5\" visible=\"false\"/>"
      u"</HorizontalLayout>",
      nullptr, &wnd.PM(), row);
  row->SetFixedHeight(30);
  list->Add(row);
  wnd.PM().UpdateLayout();
  auto* box = static_cast<CCheckBoxUI*>(row->FindSubControl(u"checkbox"));
  HoverControl(row);
  EXPECT_TRUE(box->IsVisible());
  EXPECT_TRUE(row->FindSubControl(u"titlelabel")->IsVisible());
  ClickControl(row);
  EXPECT_TRUE(box->GetCheck());
  EXPECT_TRUE(row->FindSubControl(u"selectlabel")->IsVisible());
  // The leave event is sent straight to the row, so no other control becomes hot.
  TEventUI leave;
  leave.Type = UIEVENT_MOUSELEAVE;
  row->DoEvent(leave);
  EXPECT_TRUE(row->FindSubControl(u"titlelabel")->IsVisible());  // checked: the layer stays
  ClickControl(row);
  EXPECT_FALSE(box->GetCheck());
  row->DoEvent(leave);
  EXPECT_FALSE(row->FindSubControl(u"titlelabel")->IsVisible());
}

}  // namespace
}  // namespace controls_test
