// File names as a Windows receiver must hold them: the rule that every scan and request
// file passes before it enters a package, and the way Windows compares two names.
//
// One rule for everybody: the window, zpack-cli and package assembly all ask here, so no
// caller can build a package whose entry names differ from the names in its manifest.
#pragma once

#include <string>

namespace zpack {

// Why name (a file's own name, without its folder) cannot be the name of a package entry,
// in Russian; empty when it can. It can when it is valid UTF-8, every character exists in
// CP866, it holds no control character and none of \ / : * ? " < > |, it is not a device
// name of Windows (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case,
// with or without an extension), it does not end in a space or a dot, and it has 1 to 255 characters.
std::string EntryNameFault(const std::string& name);

// The operator's message for a name that has a fault, empty for one that has none:
// "Недопустимое имя файла \"<name>\": <fault>!", the name shown with each byte that is not
// UTF-8, and each control character, written as \xNN.
std::string EntryNameError(const std::string& name);

// The name as Windows compares file names: in CP866 with every letter (Latin and
// Cyrillic) in upper case. Two names with the same key are one file at the receiver.
std::string WindowsNameKey(const std::string& name);

} // namespace zpack
