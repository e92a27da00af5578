// tests/files/folder_item_host_names_test.cpp: items whose host names hold
// what a Windows name cannot ("\", ": * ? \" < > |", control characters,
// bytes that are not UTF-8), each beside the files that a reading of the
// name as Windows text would reach instead: every operation on the listed
// item reaches that item's own file, and the others are never touched.
#include "files/folder_item/folder_item.h"
#include "files/streams/stream_classes.h"
#include "platform/text/nls.h"
#include "tests/files/folder_item_support.h"
#include "tests/files/stream_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Puts a file with an awkward host name next to decoy files, then takes it through listing,
// reading, writing, child look-up, copying, renaming, moving and deleting. A table supplies the
// names; each case works in a folder of its own, so leftovers cannot meet. The decoys' names and
// bytes are recorded before the first operation and compared again after the steps that change
// something. The steps build on one another: the rename needs the written bytes, the move needs
// the renamed item, and the deletes work on items listed afresh.
struct NameCase {
    char const* host;           // the item's host name
    char16_t const* windows;    // how the listing shows it
    std::vector<char const*> others;   // what a naive reading would name (below the case's folder)
    char const* why;
};

// Turns a listed name into the UTF-8 form that name_of results are compared with; a failed
// conversion fails the test but does not stop it.
std::string utf8(std::u16string const& units)
{
    std::string out;
    EXPECT_TRUE(PlatformUtf16ToUtf8(units, out));
    return out;
}

class FolderItemHostNames : public FolderItemFolder {
protected:
    // Every file below the folder but the item's and its copies, with its bytes.
    std::map<std::string, std::string> others_of(std::string const& folder, std::string const& skip) const
    {
        std::map<std::string, std::string> files;
        std::string const listing = run("find " + folder + " -type f");
        size_t start = 0;
        while (start < listing.size()) {
            size_t end = listing.find('\n', start);
            // The last line may come without a newline; it then ends at the end of the text.
            if (end == std::string::npos)
                end = listing.size();
            std::string const name = listing.substr(start, end - start);
            // The search covers the whole path and takes any part of it, so "case2/copies/a*.txt"
            // and the renamed "case2/a*.txt2" are both passed over for "a*.txt". It follows that
            // no decoy's name may contain the item's host name.
            if (name.find(skip) == std::string::npos)
                files[name] = content(name);
            start = end + 1;
        }
        return files;
    }
    // Finds the entry by its exact shown name, counting from 1 as FolderItemItem does. The caller
    // owns the returned entry and must release it; entries that do not match are released here.
    // Gives null if none matches.
    RuntimeObject* listed(RuntimeObject* folder, std::string const& name) const
    {
        int32_t const count = fileCountGetter(folder, 0);
        for (int32_t i = 1; i <= count; ++i) {
            RuntimeObject* entry = FolderItemItem(folder, i);
            if (entry && name_of(entry) == name)
                return entry;
            RuntimeUnlockObject(entry);
        }
        return nullptr;
    }
};

TEST_F(FolderItemHostNames, EveryOperationOnAListedItemReachesItsOwnFileAndNoOther)
{
    // Each byte that a Windows name cannot hold is shown as U+F000 plus the byte, so a backslash,
    // 5C, becomes U+F05C. In the last case the host name holds EF 81 9C, which is U+F05C itself in
    // UTF-8. It is escaped byte by byte as F0EF F081 F09C; shown as it stands, it would be the
    // same as the listing of its decoy "x\.txt".
    NameCase const cases[] = {
        { "a\\b.txt", u"a\uF05Cb.txt", { "a/b.txt" }, "a backslash, beside folder a with b.txt" },
        { "a:b.txt", u"a\uF03Ab.txt", { "a", "b.txt" }, "a colon" },
        { "a*.txt", u"a\uF02A.txt", { "ab.txt", "a.txt" }, "an asterisk, beside names it would match" },
        { "a?.txt", u"a\uF03F.txt", { "ab.txt" }, "a question mark, beside a name it would match" },
        { "q\"<>|.txt", u"q\uF022\uF03C\uF03E\uF07C.txt", { "q.txt" }, "the other characters Windows forbids" },
        { "c\x01\x1F.txt", u"c\uF001\uF01F.txt", { "c.txt" }, "control characters" },
        { "caf\xE9.txt", u"caf\uF0E9.txt", { "caf\xEF\xBF\xBD.txt", "caf\xC3\xA9.txt" },
          "a byte that is not UTF-8, beside the replacement character and the letter it stands for in 1252" },
        { "x\xEF\x81\x9C.txt", u"x\uF0EF\uF081\uF09C.txt", { "x\\.txt" },
          "a private-use escape spelt out on the host, beside the file of the byte it escapes" },
    };
    int index = 0;
    for (NameCase const& c : cases) {
        SCOPED_TRACE(c.why);
        std::string const folder = "case" + std::to_string(index++);
        ASSERT_EQ(mkdir(host(folder).c_str(), 0755), 0);
        for (std::string const sub : { "/copies", "/moved" })
            ASSERT_EQ(mkdir(host(folder + sub).c_str(), 0755), 0);
        std::string const own = folder + "/" + c.host;
        put(own, "the item's own bytes");
        for (char const* other : c.others) {
            std::string const path = folder + "/" + other;
            // The decoy "a/b.txt" needs its folder a first.
            if (std::string(other).find('/') != std::string::npos) {
                ASSERT_EQ(mkdir(host(path.substr(0, path.rfind('/'))).c_str(), 0755), 0);
            }
            put(path, std::string("another file: ") + other);
        }
        std::map<std::string, std::string> const untouched = others_of(folder, c.host);
        // Guards the test itself: a decoy that was not created, or was passed over because its
        // name contains the item's, would otherwise go unwatched.
        ASSERT_EQ(untouched.size(), c.others.size());
        // Compares names and contents together, so a decoy that vanished, a new file and changed
        // bytes all show up, with the step that caused them.
        auto others_untouched = [&](char const* step) {
            EXPECT_EQ(others_of(folder, c.host), untouched) << step;
        };

        HeldObject parent(item(folder));
        std::string const shown = utf8(c.windows);
        HeldObject entry(listed(parent.get(), shown));
        ASSERT_NE(entry.get(), nullptr) << "listed as its own name";
        EXPECT_TRUE(exists(entry.get()));
        // "the item's own bytes" is 20 bytes long.
        EXPECT_EQ(fileSizeGetter(entry.get(), 0), 20u);
        {
            StreamObject in(FolderItemOpenBinaryFile(entry.get(), false));
            ASSERT_NE(in.object, nullptr);
            // Some decoys also hold 20 bytes, so only the content proves which file was opened.
            EXPECT_EQ(bytes_of(BinaryStreamRead(in, 100, nullptr)), "the item's own bytes");
        }
        {
            StreamObject out(FolderItemOpenBinaryFile(entry.get(), true));
            ASSERT_NE(out.object, nullptr);
            // Overwrites the first three bytes and nothing else: opening for writing must not
            // empty the file, and the size stays 20 for the check on the child.
            BinaryStreamWrite(out, utf8_text("THE").record());
            BinaryStreamClose(out);
        }
        EXPECT_EQ(content(own), "THE item's own bytes");
        others_untouched("after writing");

        // Here the name travels the other way: the shown text must be turned back into the host's
        // bytes.
        HeldObject child(FolderChild(parent.get(), utf8_text(shown).record()));
        EXPECT_EQ(fileSizeGetter(child.get(), 0), 20u) << "the child of that name is the same file";

        HeldObject copies(item(folder + "/copies"));
        FolderItemCopyFileTo(entry.get(), copies.get());
        EXPECT_EQ(last_error(entry.get()), 0);
        EXPECT_EQ(content(folder + "/copies/" + c.host), "THE item's own bytes");

        // The new name still holds the escaped characters, so the host file must get the original
        // bytes with a "2" after them, not the private-use characters in UTF-8.
        TALVstring const renamed = utf8_text(shown + "2");
        fileNameSetter(entry.get(), 0, renamed.record());
        EXPECT_EQ(last_error(entry.get()), 0);
        EXPECT_EQ(content(own), "(none)");
        EXPECT_EQ(content(own + "2"), "THE item's own bytes");
        // The item has to follow its file to the new name, since the move below uses the same
        // object.
        EXPECT_EQ(name_of(entry.get()), shown + "2");
        others_untouched("after the rename");

        HeldObject moved(item(folder + "/moved"));
        FolderItemMoveFileTo(entry.get(), moved.get());
        EXPECT_EQ(last_error(entry.get()), 0);
        EXPECT_EQ(content(own + "2"), "(none)");
        EXPECT_EQ(content(folder + "/moved/" + c.host + "2"), "THE item's own bytes");

        // Listed afresh, so the delete relies on the name read from the folder and not on what the
        // moved item remembers.
        HeldObject there(listed(moved.get(), shown + "2"));
        ASSERT_NE(there.get(), nullptr);
        FolderItemDelete(there.get());
        EXPECT_EQ(last_error(there.get()), 0);
        EXPECT_EQ(content(folder + "/moved/" + c.host + "2"), "(none)");
        HeldObject copy(listed(copies.get(), shown));
        ASSERT_NE(copy.get(), nullptr);
        FolderItemDelete(copy.get());
        EXPECT_EQ(content(folder + "/copies/" + c.host), "(none)");
        others_untouched("after the deletes");
    }
}

} // namespace
