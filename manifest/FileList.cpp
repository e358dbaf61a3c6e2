// The manifest document over pugixml and its two bindings.
#include "manifest/FileList.h"

#include "platform/FileStream.h"
#include "platform/FileSystem.h"

#include <pugixml.hpp>

#include <unordered_map>

namespace zpack {

namespace {

constexpr const char* kRootTag = "FileList";
constexpr const char* kFileTag = "File";
constexpr const char* kOutOfMemory = "Out of memory in the XML document";

class TXMLDocument;

// A handle on one File node; values are read from and written to the node's attributes. It holds
// the document strongly while the document knows it only weakly, so the two cannot keep each other
// alive in a cycle.
class TXMLFileDescription final : public IXMLFileDescription {
public:
    TXMLFileDescription(std::shared_ptr<TXMLDocument> document, pugi::xml_node element)
        : document_(std::move(document)), element_(element)
    {
    }
    ~TXMLFileDescription() override;
    TXMLFileDescription(const TXMLFileDescription&) = delete;
    TXMLFileDescription& operator=(const TXMLFileDescription&) = delete;

    std::string GetFileName() const override;
    std::int64_t GetFileSize() const override;
    std::string GetSHA256Hash() const override;
    void SetFileName(const std::string& value) override;
    void SetFileSize(std::int64_t value) override;
    void SetSHA256Hash(const std::string& value) override;
    std::shared_ptr<IXMLDocument> OwnerDocument() const override;

    const TXMLDocument* Document() const { return document_.get(); }
    pugi::xml_node Element() const { return element_; }
    // Used when the node leaves the list: later getters and setters then work on the copy.
    void Rebind(pugi::xml_node element) { element_ = element; }

private:
    std::shared_ptr<TXMLDocument> document_;
    pugi::xml_node element_;
};

// Collects the serialised bytes.
class TStringWriter final : public pugi::xml_writer {
public:
    // pugixml may deliver the output in several chunks, so each one is appended.
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
    std::string Text;
};

// Owns the nodes and tracks which of them have a live binding. Bind() gives each binding a shared
// reference to this object through shared_from_this(), so the document must itself be owned by a
// shared_ptr.
class TXMLDocument final : public IXMLDocument, public std::enable_shared_from_this<TXMLDocument> {
public:
    TXMLDocument();

    void SaveToFile(const std::string& path) override;
    std::string SaveToString() const override;

    pugi::xml_node Root() const { return document_.document_element(); }

    // The binding of a File element, one per element while anybody holds it.
    std::shared_ptr<TXMLFileDescription> Bind(pugi::xml_node element);
    // Takes a File element out of the list. A binding still held for it is moved to a
    // copy kept aside, so that it never refers to a freed node.
    void Unlink(pugi::xml_node element);
    // Called by a dying binding: drops its entry and its copy kept aside, if any.
    void Forget(pugi::xml_node element) noexcept;

private:
    pugi::xml_document document_;
    // Copies of removed entries that somebody still holds. SaveToString() writes document_ alone,
    // so they do not reach the output.
    pugi::xml_document detached_;
    // Keyed by the address of pugixml's node. An entry has to go before its node is freed, because
    // a later node may get the same address and would then be taken for the old one.
    std::unordered_map<pugi::xml_node_struct*, std::weak_ptr<TXMLFileDescription>> bindings_;
};

std::string GetText(pugi::xml_node node, const char* name)
{
    // A missing attribute is a null handle in pugixml, whose value() is "", so no check is needed.
    return node.attribute(name).value();
}

std::int64_t GetInt64(pugi::xml_node node, const char* name)
{
    return XMLTextToInt64(GetText(node, name));
}

// Creates the attribute on first setting and replaces its value in place later, so that
// attributes stay in the order first set.
void SetText(pugi::xml_node node, const char* name, const std::string& value)
{
    // Checked before the attribute is looked up or created, so a refused value leaves no empty
    // attribute behind.
    const std::string fault = FindXMLTextFault(value);
    if (!fault.empty())
        throw EXMLDocError(std::string("Cannot set attribute \"") + name + "\": " + fault);
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    if (!attribute || !attribute.set_value(value.c_str(), value.size()))
        throw EXMLDocError(kOutOfMemory);
}

void SetInt64(pugi::xml_node node, const char* name, std::int64_t value)
{
    SetText(node, name, std::to_string(value));
}

TXMLFileDescription::~TXMLFileDescription()
{
    // The members are still alive in the destructor's body, so document_ can be used even if this
    // is its last reference.
    document_->Forget(element_);
}

std::string TXMLFileDescription::GetFileName() const { return GetText(element_, "FileName"); }
std::int64_t TXMLFileDescription::GetFileSize() const { return GetInt64(element_, "FileSize"); }
std::string TXMLFileDescription::GetSHA256Hash() const { return GetText(element_, "SHA256Hash"); }
void TXMLFileDescription::SetFileName(const std::string& value) { SetText(element_, "FileName", value); }
void TXMLFileDescription::SetFileSize(std::int64_t value) { SetInt64(element_, "FileSize", value); }
void TXMLFileDescription::SetSHA256Hash(const std::string& value) { SetText(element_, "SHA256Hash", value); }

std::shared_ptr<IXMLDocument> TXMLFileDescription::OwnerDocument() const
{
    return document_;
}

TXMLDocument::TXMLDocument()
{
    // Our own declaration: pugixml's default one would add an encoding.
    pugi::xml_node declaration = document_.append_child(pugi::node_declaration);
    // Appended after the declaration, because nodes are written in the order they stand in the
    // tree.
    pugi::xml_node root = document_.append_child(kRootTag);
    if (!declaration || !declaration.append_attribute("version").set_value("1.0") || !root
        || !root.append_attribute("xmlns").set_value(kManifestNamespace))
        throw EXMLDocError(kOutOfMemory);
}

std::string TXMLDocument::SaveToString() const
{
    TStringWriter writer;
    // The flag only keeps pugixml from adding a declaration of its own; the declaration node in
    // the tree is still written.
    document_.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // Text is a member, not a local variable, so without the move it would be copied.
    return std::move(writer.Text);
}

void TXMLDocument::SaveToFile(const std::string& path)
{
    // Serialised before the file is opened: if this throws, an existing file at path is still
    // untouched.
    const std::string bytes = SaveToString();
    TFileHandle file = TFileHandle::CreateReadWrite(path);
    if (!file.IsValid())
        throw EXMLDocError(FileCreateError(path, LastSystemError()).Message());

    const char* step = nullptr;
    // A short write counts as a failure. Close() is checked too, as the system may report a failed
    // write only then.
    if (file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) != static_cast<std::int64_t>(bytes.size()))
        step = "write";
    else if (!file.Close())
        step = "close";
    if (step == nullptr)
        return;
    // Taken before the clean-up below, whose own system calls may replace the last error.
    const int code = LastSystemError();
    file = TFileHandle(); // closes quietly, if still open
    // A half-written manifest is no manifest: leave none behind.
    DeleteFile(path);
    throw EXMLDocError(std::string("Cannot ") + step + " file \"" + path + "\". " + SystemErrorText(code));
}

std::shared_ptr<TXMLFileDescription> TXMLDocument::Bind(pugi::xml_node element)
{
    // A node seen for the first time gets an empty weak_ptr here. lock() gives null for that as
    // for an expired one, so both cases create a binding below.
    std::weak_ptr<TXMLFileDescription>& slot = bindings_[element.internal_object()];
    std::shared_ptr<TXMLFileDescription> binding = slot.lock();
    if (!binding) {
        binding = std::make_shared<TXMLFileDescription>(shared_from_this(), element);
        slot = binding;
    }
    return binding;
}

void TXMLDocument::Unlink(pugi::xml_node element)
{
    const auto found = bindings_.find(element.internal_object());
    if (found != bindings_.end()) {
        if (const auto binding = found->second.lock()) {
            // The copy takes the attributes along, so the holder still reads the values set before
            // the removal. If it fails, the entry is still in the list and its binding unchanged.
            const pugi::xml_node copy = detached_.append_copy(element);
            if (!copy)
                throw EXMLDocError(kOutOfMemory);
            binding->Rebind(copy);
            // Registered under the new node, so that Forget() finds the entry when the binding
            // dies.
            bindings_[copy.internal_object()] = binding;
        }
        // Erased by key and not through found: the insertion above may rehash the map and
        // invalidate the iterator.
        bindings_.erase(element.internal_object());
    }
    // Last, because it frees the node that the copy and the map key were taken from.
    element.parent().remove_child(element);
}

void TXMLDocument::Forget(pugi::xml_node element) noexcept
{
    // By the time a binding's destructor runs its weak_ptr has expired, which is how its own entry
    // is recognised.
    const auto found = bindings_.find(element.internal_object());
    // A new binding may have taken the slot; only an expired one is ours.
    if (found != bindings_.end() && found->second.expired())
        bindings_.erase(found);
    // A node still in the list stays there when its binding dies; a copy set aside has no other
    // user and is freed.
    if (element.parent() == detached_)
        detached_.remove_child(element);
}

// The root's binding. Nothing here removes the root element, so root_ stays valid for as long as
// document_ is held.
class TXMLFiles final : public IXMLFiles {
public:
    explicit TXMLFiles(std::shared_ptr<TXMLDocument> document)
        : document_(std::move(document)), root_(document_->Root())
    {
    }

    std::string GetContract() const override { return GetText(root_, "Contract"); }
    std::string GetSHA256Hash() const override { return GetText(root_, "SHA256Hash"); }
    std::int64_t GetFileSize() const override { return GetInt64(root_, "FileSize"); }
    std::string GetTypeZ() const override { return GetText(root_, "TypeZ"); }
    void SetContract(const std::string& value) override { SetText(root_, "Contract", value); }
    void SetSHA256Hash(const std::string& value) override { SetText(root_, "SHA256Hash", value); }
    void SetFileSize(std::int64_t value) override { SetInt64(root_, "FileSize", value); }
    void SetTypeZ(const std::string& value) override { SetText(root_, "TypeZ", value); }

    std::shared_ptr<IXMLFileDescription> GetFile(std::int32_t index) const override
    {
        // FileAt() walks from the first child, so visiting n entries by index takes about n*n/2
        // steps.
        return document_->Bind(FileAt(index));
    }

    std::shared_ptr<IXMLFileDescription> Add() override
    {
        // What Insert(Count()) does, without counting: a list of any length grows in
        // constant time per entry.
        const pugi::xml_node element = root_.append_child(kFileTag);
        if (!element)
            throw EXMLDocError(kOutOfMemory);
        return document_->Bind(element);
    }

    std::shared_ptr<IXMLFileDescription> Insert(std::int32_t index) override
    {
        const std::int32_t count = Count();
        // Unlike in FileAt(), index == count is accepted: with three entries 0 to 3 are valid, 3
        // appends, and -1 or 4 raises before anything is inserted.
        if (index < 0 || index > count)
            throw ListIndexError(index);
        // Appending keeps the new element the root's last child, whatever else it holds.
        const pugi::xml_node element = index == count ? root_.append_child(kFileTag)
                                                       : root_.insert_child_before(kFileTag, FileAt(index));
        if (!element)
            throw EXMLDocError(kOutOfMemory);
        return document_->Bind(element);
    }

    std::int32_t Count() const override
    {
        // Counted afresh on each call; children of the root with another tag are skipped.
        std::int32_t count = 0;
        for ([[maybe_unused]] const pugi::xml_node element : root_.children(kFileTag))
            ++count;
        return count;
    }

    void Clear() override
    {
        // Looks up the first entry anew each round, because Unlink() frees the node an iterator
        // would stand on.
        while (const pugi::xml_node element = root_.child(kFileTag))
            document_->Unlink(element);
    }

    void Delete(std::int32_t index) override { document_->Unlink(FileAt(index)); }

    std::int32_t Remove(const std::shared_ptr<IXMLFileDescription>& entry) override
    {
        // A null entry or another implementation of the interface makes the cast give null, and an
        // entry of another document fails the second test; both return -1.
        const auto* binding = dynamic_cast<const TXMLFileDescription*>(entry.get());
        if (binding == nullptr || binding->Document() != document_.get())
            return -1;
        std::int32_t index = 0;
        for (const pugi::xml_node element : root_.children(kFileTag)) {
            // The binding of an entry removed earlier refers to a copy outside the root, so it
            // matches nothing and the result is -1.
            if (element == binding->Element()) {
                // The loop must not go on after this, as its iterator stands on the freed node.
                document_->Unlink(element);
                return index;
            }
            ++index;
        }
        return -1;
    }

    std::shared_ptr<IXMLDocument> OwnerDocument() const override { return document_; }

private:
    static EListError ListIndexError(std::int32_t index)
    {
        return EListError("List index out of bounds (" + std::to_string(index) + ")");
    }

    pugi::xml_node FileAt(std::int32_t index) const
    {
        if (index >= 0) {
            std::int32_t at = 0;
            for (const pugi::xml_node element : root_.children(kFileTag)) {
                // Compares before counting up: for index 2 the first two File elements are passed
                // and the third is returned. A list that ends sooner falls through to the throw.
                if (at++ == index)
                    return element;
            }
        }
        throw ListIndexError(index);
    }

    // Must stay declared before root_, whose initialiser calls document_->Root().
    std::shared_ptr<TXMLDocument> document_;
    pugi::xml_node root_;
};

} // namespace

std::shared_ptr<IXMLFiles> NewFileList()
{
    // make_shared gives the document the shared owner that shared_from_this() in Bind() relies on.
    return std::make_shared<TXMLFiles>(std::make_shared<TXMLDocument>());
}

} // namespace zpack
