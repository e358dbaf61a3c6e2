// The Windows API for the files of this folder, and only for them.
//
// <windows.h> defines macros that would rename our own functions of the same names
// (DeleteFile, GetFileAttributesEx, SetFileAttributes) and our attribute constants; they
// are taken back here, so that this header and ours can be included in any order. The
// system's functions are called by their explicit wide names (DeleteFileW, ...), its
// attribute record as ::WIN32_FILE_ATTRIBUTE_DATA.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef GetFileAttributesEx
#undef SetFileAttributes
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_HIDDEN
#undef FILE_ATTRIBUTE_SYSTEM
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_ARCHIVE
#undef FILE_ATTRIBUTE_NORMAL
