#include "package/ManifestCheck.h"

#include "manifest/FileList.h"
#include "manifest/ManifestReader.h"
#include "package/PackageAssembly.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zpack {

namespace {

// The root's attributes, in the order the manifest writes them.
const std::vector<std::string> kRootAttributes = {"xmlns", "TypeZ", "Contract", "SHA256Hash"};

bool IsUpperHexDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "нет" : text;
}

// The entries by name, for the names the manifest gives. Sorted rather than hashed: the
// names are the package author's, and a fixed hash lets an author make every lookup collide.
class TEntryIndex {
public:
    explicit TEntryIndex(const std::vector<TPackageEntryReport>& entries) : entries_(entries)
    {
        order_.resize(entries.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
            [&](std::size_t a, std::size_t b) { return entries_[a].Name < entries_[b].Name; });
    }

    // The first entry of that name.
    std::optional<std::size_t> Find(const std::string& name) const
    {
        const auto found = std::lower_bound(order_.begin(), order_.end(), name,
            [&](std::size_t i, const std::string& n) { return entries_[i].Name < n; });
        if (found == order_.end() || entries_[*found].Name != name)
            return std::nullopt;
        return *found;
    }

private:
    const std::vector<TPackageEntryReport>& entries_;
    std::vector<std::size_t> order_;
};

class TManifestRules {
public:
    TManifestRules(std::size_t manifest, TPackageCheck& check)
        : manifest_(manifest), check_(check), index_(check.Entries)
    {
    }

    void Run(std::string text);

private:
    void Find(std::optional<std::size_t> entry, std::string name, std::string text);
    void InManifest(std::string text) { Find(manifest_, kManifestName, std::move(text)); }
    // The scan's entry, when Contract names one.
    std::optional<std::size_t> CheckRoot(const TManifestDocument& document);
    void CheckFiles(const TManifestDocument& document, std::optional<std::size_t> scan);

    std::size_t manifest_;
    TPackageCheck& check_;
    TEntryIndex index_;
};

void TManifestRules::Find(std::optional<std::size_t> entry, std::string name, std::string text)
{
    if (entry)
        check_.Entries[*entry].Good = false;
    check_.Findings.push_back({std::move(name), std::move(text)});
}

void TManifestRules::Run(std::string text)
{
    TManifestDocument document;
    try {
        document = TManifestReader::Read(text);
    } catch (const EManifestReader& error) {
        InManifest(std::string("манифест не является правильным документом XML: ") + error.what());
        return;
    }
    std::string().swap(text);
    CheckFiles(document, CheckRoot(document));
}

std::optional<std::size_t> TManifestRules::CheckRoot(const TManifestDocument& document)
{
    const TXMLElement& root = document.Root;
    if (root.LocalName != "FileList")
        InManifest("корневой элемент называется «" + root.Name + "», а должен называться FileList");
    if (root.NamespaceUri != kManifestNamespace)
        InManifest("корневой элемент в пространстве имён «" + root.NamespaceUri + "», а должен быть в «" +
                   kManifestNamespace + "»");
    if (document.RootAttributeNames != kRootAttributes)
        InManifest("атрибуты корневого элемента: " + Joined(document.RootAttributeNames) + "; должны быть " +
                   Joined(kRootAttributes) + ", в этом порядке");

    if (const std::string* kind = root.Attribute("TypeZ")) {
        bool known = false;
        for (std::int32_t tab = -1; tab <= 2; ++tab)
            known = known || *kind == RequestKindForTab(tab);
        if (!known)
            InManifest("вид заявки TypeZ «" + *kind + "» неизвестен (ZTime, ZMatr, ZAuto или Z)");
    }

    const std::string* contract = root.Attribute("Contract");
    const std::string* hash = root.Attribute("SHA256Hash");
    std::optional<std::size_t> scan;
    if (contract != nullptr) {
        scan = index_.Find(*contract);
        if (!scan)
            InManifest("Contract называет файл " + QuoteEntryName(*contract) + ", которого в пакете нет");
    }
    if (hash != nullptr && !IsUpperHexDigest(*hash)) {
        InManifest("SHA256Hash «" + *hash + "» — не 64 шестнадцатеричные цифры в верхнем регистре");
    } else if (hash != nullptr && scan) {
        TPackageEntryReport& entry = check_.Entries[*scan];
        if (!entry.Sha256.empty() && entry.Sha256 != *hash)
            Find(*scan, entry.Name, "SHA-256 файла " + entry.Sha256 + " не совпадает с SHA256Hash манифеста " + *hash);
    }
    if (scan)
        check_.Entries[*scan].Role = TManifestRole::mrScan;
    return scan;
}

void TManifestRules::CheckFiles(const TManifestDocument& document, std::optional<std::size_t> scan)
{
    // Under a root of another name or namespace no element is a File of the manifest: the
    // root's finding says it all, and every request file is then unlisted.
    const bool manifestRoot = document.Root.LocalName == "FileList" && document.Root.NamespaceUri == kManifestNamespace;
    const std::vector<TXMLElement> none;
    // Where each entry was first listed, for a second listing's finding.
    std::vector<std::optional<std::size_t>> listedAt(check_.Entries.size());
    std::size_t listed = 0;
    // At most one finding per element and one per entry, and another at the end: room for all
    // of them at once, rather than a list that doubles (and is copied) as it grows.
    check_.Findings.reserve(check_.Findings.size() + document.Files.size() + check_.Entries.size() + 1);
    for (const TXMLElement& file : manifestRoot ? document.Files : none) {
        const std::string element = "элемент " + file.Name + " на смещении " + std::to_string(file.Offset);
        // Readers that go by the name alone, or search the whole tree, would take these for
        // request files; readers that go by namespace and place would not.
        if (file.NamespaceUri != kManifestNamespace) {
            InManifest(element +
                       (file.NamespaceUri.empty() ? std::string(" вне пространств имён")
                                                  : " в пространстве имён «" + file.NamespaceUri + "»") +
                       ", а элементы File манифеста — в «" + kManifestNamespace + "»");
            continue;
        }
        if (file.Depth != 1) {
            InManifest(
                element + " вложен в <" + file.ParentName + ">, а элементы File должны лежать прямо в корне FileList");
            continue;
        }
        ++listed;
        const std::string* fileName = file.Attribute("FileName");
        if (fileName == nullptr) {
            InManifest(element + " без атрибута FileName");
            continue;
        }
        const std::optional<std::size_t> entry = index_.Find(*fileName);
        if (!entry) {
            Find(std::nullopt, *fileName, "указан в манифесте, но в пакете такого файла нет: " + element);
            continue;
        }
        TPackageEntryReport& report = check_.Entries[*entry];
        if (*entry == manifest_)
            InManifest(element + " называет сам манифест: манифест не может быть файлом заявки");
        else if (entry == scan)
            Find(*entry, report.Name,
                element + " называет скан документа из Contract: скан не может быть файлом заявки");
        else if (listedAt[*entry])
            Find(*entry, report.Name,
                element + " называет файл второй раз: он уже указан на смещении " + std::to_string(*listedAt[*entry]));
        else
            report.Role = TManifestRole::mrRequest;
        if (!listedAt[*entry])
            listedAt[*entry] = file.Offset;
    }
    // The build refuses a package without request files ("Нет файлов заявок!").
    if (listed == 0 && manifestRoot)
        InManifest("в манифесте нет ни одного элемента File: в пакете нет файлов заявок");
    for (std::size_t i = 0; i < check_.Entries.size(); ++i) {
        if (check_.Entries[i].Role == TManifestRole::mrNone)
            Find(i, check_.Entries[i].Name, "файла нет в манифесте: для него нет элемента File");
    }
}

} // namespace

void CheckManifestText(std::string text, std::size_t manifest, TPackageCheck& check)
{
    TManifestRules(manifest, check).Run(std::move(text));
}

} // namespace zpack
