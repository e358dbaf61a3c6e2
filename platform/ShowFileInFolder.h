// Showing a saved file in the desktop's file browser.
#pragma once

#include <string>

namespace zpack {

// Asks the desktop's file manager over the session bus to open the folder of path with the
// file selected (org.freedesktop.FileManager1.ShowItems). Returns true only when that call
// got a reply. Returns false at once when nothing exists at path. Otherwise, when no file
// manager answers, opens the containing folder with the desktop's default handler
// (xdg-open, started directly, never through a shell) as a best effort and returns false:
// the file is not selected then, and a launcher's success says nothing about the folder
// being shown. A relative path is taken from the current folder.
bool ShowFileInFolder(const std::string& path);

// The URI that ShowFileInFolder hands to the file manager for an absolute path: file://
// with every byte outside the unreserved characters and "/" percent-encoded ("#" becomes
// "%23", each byte of a Cyrillic letter its own %XX).
std::string FileUri(const std::string& path);

} // namespace zpack
