/*
 * Forms the package name from a date and time, and completes a path whose file name has no dot.
 */
#include "package/PackageNames.h"

#include "platform/FileSystem.h"

#include <cstdio>

namespace zpack {

std::string DefaultPackageName(const TLocalDateTime& at)
{
    // "#" parts the time because a Windows file name cannot hold a colon.
    char stamp[32] = {};
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d#%02d#%02d", at.Day, at.Month, at.Year, at.Hour,
                  at.Minute, at.Second);
    return std::string("Заявка_") + stamp + kPackageExtension;
}

std::string DefaultPackageName()
{
    return DefaultPackageName(NowLocal());
}

std::string WithPackageExtension(const std::string& path)
{
    const std::string name = ExtractFileName(path);
    // A dot in a folder does not count: "out.d/pack" gains the extension, "out/pack.v2" does not.
    if (name.empty() || name.find('.') != std::string::npos)
        return path;
    return path + kPackageExtension;
}

} // namespace zpack
