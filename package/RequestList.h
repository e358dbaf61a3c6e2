// The duplicate test of the request list, shared by the window, zpack-cli and package
// assembly.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace zpack {

inline constexpr const char* kNameInList = "Такой файл уже есть в списке файлов!";

// The file names a package holds so far, as Windows compares them (WindowsNameKey: CP866,
// Latin and Cyrillic letters in upper case): "FileList.xml", the manifest's own name, from
// the start, then each name taken. A name is taken too when it may be the short (8.3) name
// Windows gives a name held, or a name held may be its short name (ShortNames.h): on a volume
// with short names the two are one file. A lookup costs a logarithm of the names held,
// however they are chosen (ordered sets: a fixed hash would let whoever names the files put
// them all in one bucket). Folders do not count: the same name in two folders is one name.
class TTakenNames {
public:
    TTakenNames();

    // True when the file name of path (the part after the last "/") is taken. An empty name
    // is never taken.
    bool Contains(const std::string& path) const;
    // Takes the file name of path; false, changing nothing, when it is taken already. An
    // empty name is not held (true).
    bool Add(const std::string& path);
    // Takes the file name of path when it may join the package and returns empty; else
    // returns the operator's message and takes nothing. The name rule comes first
    // (EntryNameError: "Недопустимое имя файла ..."), then kNameInList.
    std::string Admit(const std::string& path);

private:
    std::set<std::string> keys_;
    // The keys (ShortNames.h) of the short names the names held may have, and of the names
    // held that have the form of a short name.
    std::set<std::string> longNameKeys_;
    std::set<std::string> shortNameKeys_;
};

// True when the file name of candidate is already taken in the package: it is "FileList.xml",
// or the scan's or a listed request file's name, compared as Windows compares file names
// (A.xls and a.xls, Заявка.xls and заявка.xls are one name). An empty name (an empty scan
// path) matches nothing. Takes time proportional to the list; for many candidates against one
// list, fill a TTakenNames once.
bool IsNameInList(const std::string& scanPath, const std::vector<std::string>& requestPaths,
                  const std::string& candidate);

} // namespace zpack
