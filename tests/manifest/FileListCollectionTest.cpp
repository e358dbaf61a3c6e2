// The root's collection of File entries and the shared lifetime of the document.
#include "manifest/FileList.h"
#include "manifest/XmlOutline.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zpack {
namespace {

using test::ReadFile;
using test::ReadXmlOutline;
using test::TTestDir;
using test::TXmlOutline;

// The FileName of every entry, through the binding, in collection order.
std::vector<std::string> NamesOf(const IXMLFiles& root)
{
    // GetFile raises EListError from Count on, so the loop stops below it; an empty list gives an
    // empty vector.
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < root.Count(); ++i)
        names.push_back(root.GetFile(i)->GetFileName());
    return names;
}

// The same as written to the file.
std::string WrittenNames(const std::vector<std::string>& names)
{
    // The root tag is left open after its xmlns attribute, because an empty list closes it as "/>"
    // while a filled one needs ">" and an end tag. Names go in unescaped, so pass none that holds
    // a quote, "&" or "<".
    std::string text = R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd")";
    if (names.empty())
        return text + "/>";
    text += ">";
    for (const auto& name : names)
        text += R"(<File FileName=")" + name + R"("/>)";
    return text + "</FileList>";
}

// The framework builds a new fixture object for each test, so every test starts with its own empty
// list.
class FileListCollectionTest : public ::testing::Test {
protected:
    // A list of entries named by names, in order.
    void Build(const std::vector<std::string>& names)
    {
        // Appends to whatever the list already holds; nothing is cleared first.
        for (const auto& name : names)
            root_->Add()->SetFileName(name);
    }

    // Compares three views of the list: the count, the bindings and the saved text. The text is
    // matched whole, so this fails once the root has an attribute besides xmlns or a listed entry
    // has more than its FileName.
    void ExpectNames(const std::vector<std::string>& names)
    {
        EXPECT_EQ(root_->Count(), static_cast<std::int32_t>(names.size()));
        EXPECT_EQ(NamesOf(*root_), names);
        EXPECT_EQ(root_->OwnerDocument()->SaveToString(), WrittenNames(names));
    }

    std::shared_ptr<IXMLFiles> root_ = NewFileList();
};

TEST_F(FileListCollectionTest, InsertPutsTheEntryAtThePosition)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    Build({"b"});
    // The positions refer to the list as it stands at that call: "b" becomes a b, then a b d, and
    // the last insert at 2 takes the place of "d" and pushes it to 3.
    root_->Insert(0)->SetFileName("a"); // before the first
    root_->Insert(2)->SetFileName("d"); // at Count: appended
    root_->Insert(2)->SetFileName("c"); // between two
    ExpectNames({"a", "b", "c", "d"});

    TTestDir dir;
    root_->OwnerDocument()->SaveToFile(dir / "FileList.xml");
    TXmlOutline expected;
    // The entries are expected in the manifest namespace without an xmlns of their own, as they
    // inherit the default one declared on the root.
    expected.Declaration("1.0").Element(kManifestNamespace, "", "FileList").Attribute("xmlns", kManifestNamespace);
    for (const char* name : {"a", "b", "c", "d"})
        expected.Element(kManifestNamespace, "", "File").Attribute("FileName", name);
    EXPECT_EQ(ReadXmlOutline(dir / "FileList.xml"), expected.Lines());
}

TEST_F(FileListCollectionTest, AddAppendsAfterInsertedEntries)
{
    // On an empty list 0 equals Count, so this insert appends.
    root_->Insert(0)->SetFileName("x");
    Build({"y", "z"});
    root_->Insert(1)->SetFileName("w");
    ExpectNames({"x", "w", "y", "z"});
}

// Index errors name the index; the list is left as it was.
struct TIndexCase {
    // Becomes part of the test's name, so it must be unique in the table and hold nothing but
    // letters, digits and underscores.
    const char* Label;
    std::int32_t Index;
};

void PrintTo(const TIndexCase& c, std::ostream* os)
{
    *os << c.Label << " (" << c.Index << ")";
}

// Chosen for a list of three, whose valid positions are 0 to 2. The two extremes would expose a
// bounds check that does arithmetic on the index, as adding 1 to the largest overflows.
constexpr TIndexCase kIndexCases[] = {
    {"Negative", -1},
    {"Count", 3},
    {"BeyondCount", 4},
    {"Largest", std::numeric_limits<std::int32_t>::max()},
    {"Smallest", std::numeric_limits<std::int32_t>::min()},
};

// The fixture already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FileListIndexTest : public FileListCollectionTest, public ::testing::WithParamInterface<TIndexCase> {};

TEST_P(FileListIndexTest, OutsideTheListRaisesAListError)
{
    Build({"a", "b", "c"});
    const std::int32_t index = GetParam().Index;
    const std::string message = "List index out of bounds (" + std::to_string(index) + ")";

    EXPECT_THROW_MSG(root_->GetFile(index), EListError, message);
    EXPECT_THROW_MSG(root_->Delete(index), EListError, message);
    if (index != 3) // Insert takes Count itself: it appends
        EXPECT_THROW_MSG(root_->Insert(index), EListError, message);
    // The saved text is compared too, so a refused Insert that had already created its element
    // would show up here.
    ExpectNames({"a", "b", "c"});
}

INSTANTIATE_TEST_SUITE_P(Indexes, FileListIndexTest, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(FileListCollectionTest, EmptyListHasNoFirstEntry)
{
    // Position 0 equals Count here, which Insert accepts but GetFile and Delete refuse.
    EXPECT_THROW_MSG(root_->GetFile(0), EListError, "List index out of bounds (0)");
    EXPECT_THROW_MSG(root_->Delete(0), EListError, "List index out of bounds (0)");
}

TEST_F(FileListCollectionTest, EachElementHasOneBinding)
{
    const auto added = root_->Add();
    // Shared pointers compare by address, so this asks for the same binding object, not for equal
    // contents. Holding "added" keeps its address from being reused by a later binding.
    EXPECT_EQ(root_->GetFile(0), added);
    EXPECT_EQ(root_->GetFile(0), root_->GetFile(0));
    EXPECT_NE(root_->Add(), added);
}

TEST_F(FileListCollectionTest, DeleteAndRemoveTakeOutOneEntry)
{
    Build({"a", "b", "c", "d"});
    root_->Delete(1);
    ExpectNames({"a", "c", "d"});

    // With "b" gone, "d" has moved from position 3 to 2.
    const auto d = root_->GetFile(2);
    // Remove returns the position the entry had, or -1 when it is not in this list.
    EXPECT_EQ(root_->Remove(d), 2);
    ExpectNames({"a", "c"});
    EXPECT_EQ(root_->Remove(d), -1); // no longer in the list

    const auto other = NewFileList();
    // This entry is at position 0 of its own list, so -1 shows that the lookup goes by the entry
    // itself and not by its position.
    EXPECT_EQ(root_->Remove(other->Add()), -1);
    EXPECT_EQ(root_->Remove(nullptr), -1);
    ExpectNames({"a", "c"});

    EXPECT_EQ(root_->Remove(root_->GetFile(0)), 0);
    ExpectNames({"c"});
}

TEST_F(FileListCollectionTest, ClearEmptiesTheRootButKeepsItsAttributes)
{
    root_->SetTypeZ("Z");
    Build({"a", "b"});
    root_->Clear();
    EXPECT_EQ(root_->Count(), 0);
    // Spelled out because ExpectNames allows no TypeZ on the root.
    EXPECT_EQ(root_->OwnerDocument()->SaveToString(),
              R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="Z"/>)");
    root_->Add()->SetFileName("again");
    EXPECT_EQ(NamesOf(*root_), std::vector<std::string>{"again"});
}

// A binding held across the removal of its element stays usable and no longer touches
// the list; the entries still in it are unaffected.
TEST_F(FileListCollectionTest, RemovedEntryStaysUsableOutsideTheList)
{
    Build({"a", "b", "c"});
    // Two ways out of the list are covered: "b" leaves through Delete, "c" through Clear.
    const auto b = root_->GetFile(1);
    const auto c = root_->GetFile(2);
    root_->Delete(1);
    root_->Clear();

    EXPECT_EQ(b->GetFileName(), "b");
    b->SetFileName("b2");
    b->SetFileSize(7);
    EXPECT_EQ(b->GetFileName(), "b2");
    EXPECT_EQ(b->GetFileSize(), 7);
    EXPECT_EQ(c->GetFileName(), "c");
    EXPECT_EQ(b->OwnerDocument(), root_->OwnerDocument());
    // Runs after the writes to "b", so it also shows that they did not reach the saved document.
    ExpectNames({});

    root_->Add()->SetFileName("new");
    EXPECT_EQ(root_->GetFile(0)->GetFileName(), "new");
    // Both old bindings are still held, so a new entry equal to one of them would mean a stale
    // binding was handed out for the new element.
    EXPECT_NE(root_->GetFile(0), b);
    EXPECT_NE(root_->GetFile(0), c);
    EXPECT_EQ(root_->Remove(b), -1);
    ExpectNames({"new"});
}

// Enough entries to fill more than the XML layer's first memory page: clearing them returns
// whole pages to the heap, so a binding left on a freed element would read freed memory
// (which the address sanitizer reports).
TEST_F(FileListCollectionTest, HeldEntriesSurviveClearingALongList)
{
    std::vector<std::shared_ptr<IXMLFileDescription>> held;
    for (int i = 0; i < 3000; ++i) {
        auto entry = root_->Add();
        entry->SetFileName("request file number " + std::to_string(i) + ".xls");
        entry->SetFileSize(i);
        // Holds entries 499, 999, 1499, 1999, 2499 and 2999, spread over the whole list, which
        // makes six.
        if (i % 500 == 499)
            held.push_back(entry);
    }
    root_->Clear();
    // Refilling gives the heap a chance to hand the freed memory out again, so a held entry that
    // still pointed there could show replacement data even without the sanitizer.
    for (int i = 0; i < 3000; ++i)
        root_->Add()->SetFileName("replacement " + std::to_string(i));

    ASSERT_EQ(held.size(), 6u);
    for (std::size_t k = 0; k < held.size(); ++k) {
        // Inverts the choice made while filling: k = 0 gives 499 and k = 5 gives 2999.
        const int i = static_cast<int>(k) * 500 + 499;
        EXPECT_EQ(held[k]->GetFileName(), "request file number " + std::to_string(i) + ".xls");
        EXPECT_EQ(held[k]->GetFileSize(), i);
    }
    EXPECT_EQ(root_->Count(), 3000);
    EXPECT_EQ(root_->GetFile(2999)->GetFileName(), "replacement 2999");
}

// The document lives while any root, entry or document reference does, and goes with the last.
TEST(FileListLifetimeTest, AnEntryKeepsTheDocumentAlive)
{
    TTestDir dir;
    // A weak pointer observes the document without keeping it alive.
    std::weak_ptr<IXMLDocument> watch;
    std::shared_ptr<IXMLFileDescription> entry;
    {
        auto root = NewFileList();
        root->SetTypeZ("ZAuto");
        // The binding returned here is dropped at once, yet its element must still appear in the
        // saved file below.
        root->Add()->SetFileName("first.xls");
        entry = root->Add();
        watch = root->OwnerDocument();
    } // the root and every document reference are gone

    ASSERT_FALSE(watch.expired());
    entry->SetFileName("Заявка.xls");
    entry->SetFileSize(-1);
    EXPECT_EQ(entry->GetFileName(), "Заявка.xls");
    // The document reference is a temporary that ends with this statement, so the entry is again
    // the sole owner when it is reset below.
    entry->OwnerDocument()->SaveToFile(dir / "FileList.xml");
    EXPECT_EQ(ReadFile(dir / "FileList.xml"),
              R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="ZAuto">)"
              R"(<File FileName="first.xls"/><File FileName="Заявка.xls" FileSize="-1"/></FileList>)");

    entry.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(FileListLifetimeTest, TheDocumentAloneKeepsEverything)
{
    std::shared_ptr<IXMLDocument> document;
    std::weak_ptr<IXMLFileDescription> watchEntry;
    {
        auto root = NewFileList();
        auto entry = root->Add();
        entry->SetFileName("kept.xls");
        watchEntry = entry;
        // Taken before the scope ends, since the document must have an owner when the root and the
        // entry go.
        document = root->OwnerDocument();
    }
    EXPECT_TRUE(watchEntry.expired()); // bindings are not kept by the document
    EXPECT_EQ(document->SaveToString(),
              R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd">)"
              R"(<File FileName="kept.xls"/></FileList>)");
}

TEST(FileListLifetimeTest, ARemovedEntryOutlivesItsRoot)
{
    std::weak_ptr<IXMLDocument> watch;
    std::shared_ptr<IXMLFileDescription> entry;
    {
        auto root = NewFileList();
        entry = root->Add();
        entry->SetFileName("gone.xls");
        // Detaches the entry while the root still exists, so what follows tests an entry that is
        // no longer part of the tree.
        root->Clear();
        watch = root->OwnerDocument();
    }
    // Stops the test here on failure, as the lines below reach the document through the entry.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(entry->GetFileName(), "gone.xls");
    // The detached entry still leads to its document but is not written with it.
    EXPECT_EQ(entry->OwnerDocument()->SaveToString(),
              R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd"/>)");
    entry.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace zpack
