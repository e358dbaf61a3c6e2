// Showing a saved file in the desktop's file browser.
#pragma once

#include <string>

namespace zpack {

// Opens the folder of path in the file manager with the file selected. Returns false at once
// when nothing exists at path; a relative path is taken from the current folder.
//
// Linux: asks the desktop's file manager over the session bus
// (org.freedesktop.FileManager1.ShowItems) and returns true only when that call got a reply.
// When no file manager answers, opens the containing folder with the desktop's default
// handler (xdg-open, started directly, never through a shell) as a best effort and returns
// false: the file is not selected then, and a launcher's success says nothing about the
// folder being shown.
// Windows: Explorer through the shell (SHOpenFolderAndSelectItems); true when the shell
// took the request.
bool ShowFileInFolder(const std::string& path);

// The URI that ShowFileInFolder hands to the file manager of Linux for an absolute path: file://
// with every byte outside the unreserved characters and "/" percent-encoded ("#" becomes
// "%23", each byte of a Cyrillic letter its own %XX).
std::string FileUri(const std::string& path);

} // namespace zpack
