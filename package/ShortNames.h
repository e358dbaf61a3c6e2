// The short (8.3) names Windows gives long file names, as far as one package's names can meet:
// on a volume with short names, a file called REQUES~1.XLS is opened by that name as the file
// request_number_one.xls, so a package holding both would have one of them overwrite the
// other at the receiver.
//
// Windows makes a short name from a long one that is not a valid 8.3 name itself: it drops
// spaces and every dot but the last, writes "+ , ; = [ ]" (and, on NTFS by default, every
// character that is not ASCII) as "_", takes the letters in upper case, then the first
// characters of the base, "~" and a number (1, 2, ...; fewer characters of the base as the
// number grows), and the first three of the extension; after a few collisions it takes the
// first two characters and four hexadecimal digits of a hash instead. The keys below meet
// wherever a name of that form could be the short name of another: its base and extension,
// and its number's length, agree.
#pragma once

#include <string>
#include <vector>

namespace zpack {

// The keys of the short names Windows may give name (a file's own name, UTF-8); none when the
// name is a valid 8.3 name itself (Windows gives it no other).
std::vector<std::string> LongNameKeys(const std::string& name);

// The keys of name as a short name: none unless it has the form BASE~N.EXT of one (at most
// eight characters before the dot, three after it).
std::vector<std::string> ShortNameKeys(const std::string& name);

} // namespace zpack
