// A picture of a GTK dialog for tests: what the X server shows of its own
// window, saved as a PNG.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace qenui_gtk_test {

inline void ShootDialog(GtkWidget* dialog, const std::string& path) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  ASSERT_NE(shot, nullptr) << path;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

}  // namespace qenui_gtk_test
