// What a GTK file chooser lists, for tests that answer one in-process.
//
// A chooser reads a folder in the background and hands its file list the
// folder's model once the folder has loaded, or after half a second of
// loading. Until then it takes a pick (gtk_file_chooser_select_filename) as
// one in another folder: it keeps the pick pending and opens the folder anew,
// and under load such a pick was seen lost, or selected by the first load
// and cleared by the second. Once the list has the model, a pick in that
// folder is selected at once, or when that very load ends. So a test picks
// only in the folder the chooser lists (ChooserLists), never in another one.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace qenui_gtk_test {

// The chooser's file list: the only tree view among its widgets.
inline GtkTreeView* ChooserFileList(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkTreeView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = ChooserFileList(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The folder the chooser shows ("" for none, as while it shows recent files).
inline std::string ChooserFolder(GtkWidget* chooser) {
  char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  const std::string folder = current ? current : "";
  g_free(current);
  return folder;
}

// True once the chooser's file list shows `folder`'s model.
inline bool ChooserLists(GtkWidget* chooser, const std::string& folder) {
  GtkTreeView* list = ChooserFileList(chooser);
  return ChooserFolder(chooser) == folder && list && gtk_tree_view_get_model(list);
}

}  // namespace qenui_gtk_test
