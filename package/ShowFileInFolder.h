// Showing a saved file in the desktop's file browser.
#pragma once

#include <QString>

namespace zpack {

// Asks the desktop's file manager over the session bus to open the folder of path with the
// file selected (org.freedesktop.FileManager1.ShowItems). Returns true only when that call
// got a reply. Returns false at once when nothing exists at path. Otherwise, when no file
// manager answers, opens the containing folder with the desktop's default handler
// (xdg-open, never through a shell) as a best effort and returns false: the file is not
// selected then, and a launcher's success says nothing about the folder being shown.
bool ShowFileInFolder(const QString& path);

// The URI that ShowFileInFolder hands to the file manager: file:// with every character
// outside the unreserved set percent-encoded ("#" becomes "%23").
QString FileUri(const QString& path);

} // namespace zpack
