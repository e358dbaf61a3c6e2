#include "platform/FileSystem.h"

namespace zpack {

namespace {

// Where the last separator (or the root's end) is: the name starts after it.
std::size_t NameStart(const std::string& path)
{
    const std::size_t root = PathRootLength(path);
    for (std::size_t i = path.size(); i > root; --i) {
        if (IsPathDelimiter(path[i - 1]))
            return i;
    }
    return root;
}

} // namespace

std::string ExtractFileName(const std::string& path)
{
    return path.substr(NameStart(path));
}

std::string ExtractFilePath(const std::string& path)
{
    return path.substr(0, NameStart(path));
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (path.empty() || IsPathDelimiter(path.back()))
        return path;
    return path + kPathDelim;
}

std::string CanonicalizePath(const std::string& path)
{
    if (path.empty())
        return {};
    std::string full = path;
    if (full.front() == '.')
        full = IncludeTrailingPathDelimiter(CurrentDirectory()) + full;

    const std::size_t rootLength = PathRootLength(full);
    const bool absolute = rootLength > 0;
    std::vector<std::string> segments;
    std::size_t start = rootLength;
    while (start <= full.size()) {
        std::size_t end = start;
        while (end < full.size() && !IsPathDelimiter(full[end]))
            ++end;
        const std::string segment = full.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (!absolute)
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    std::string result = full.substr(0, rootLength);
    for (char& c : result) {
        if (IsPathDelimiter(c))
            c = kPathDelim;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            result += kPathDelim;
        result += segments[i];
    }
    // Keep a trailing separator: it marks a folder.
    if (IsPathDelimiter(full.back()) && !result.empty() && !IsPathDelimiter(result.back()))
        result += kPathDelim;
    if (result.empty())
        return std::string(1, '.');
    return result;
}

} // namespace zpack
