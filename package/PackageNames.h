// Names of the saved package: the name the save dialog proposes and the extension rule.
#pragma once

#include "platform/FileTime.h"

#include <string>

namespace zpack {

inline constexpr const char* kPackageExtension = ".zip";

// "Заявка_" + DD.MM.YYYY HH#NN#SS + ".zip", two digits for every part but the year, hours
// 00..23. The extension is part of the name: a save dialog adds its default suffix only to
// a name without any dot, and the date's dots would leave the package without ".zip".
std::string DefaultPackageName(const TLocalDateTime& at);

// The same for the current local date and time.
std::string DefaultPackageName();

// The path with ".zip" appended when its last component has no extension (holds no "."),
// as a save dialog does with a name typed without one. A path ending in "/" is returned
// unchanged.
std::string WithPackageExtension(const std::string& path);

} // namespace zpack
