// The manifest's half of the package check: FileList.xml read against the package's entries.
#pragma once

#include "package/PackageCheck.h"

#include <cstddef>
#include <string>

namespace zpack {

// Reads text, the data of the package's one manifest entry check.Entries[manifest], and adds
// to check what is wrong with it and with the entries it names or leaves out; sets the Role
// of the scan and of each request file. The text is let go once it is read, before the
// findings about it grow. Raises only std::bad_alloc.
void CheckManifestText(std::string text, std::size_t manifest, TPackageCheck& check);

} // namespace zpack
