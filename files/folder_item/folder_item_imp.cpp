// files/folder_item/folder_item_imp.cpp
//
// The defaults of FolderItemImp that are whole algorithms over the other
// operations: the URL path, copying through two back ends, moving by copy
// and delete, deleting a folder with its contents, and the writeability
// probe with its background deleter.
#include "files/folder_item/folder_item_imp.h"

#include "services/timers/background_tasks.h"
#include "text/strings/percent_encoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Works only through the virtual operations of FolderItemImp, so each result depends on what the
// implementation overrides. Items obtained from Clone, GetParent, GetItem or GetChild are owned
// here and released with FolderItemImpDestroy, while the receiver and the destination stay the
// caller's. Streams are closed and destroyed before dates or Mac codes are set on the item. The
// writeability probe really writes to the disk, then puts back the modification date it read
// beforehand.
constexpr int32_t kProbeDeleterPeriod = 10;

// Owns the probe file whose deletion failed and tries again until it goes.
class TestFileDeleter final : public BackgroundTask {
public:
    explicit TestFileDeleter(FolderItemImp* probe) : BackgroundTask(kProbeDeleterPeriod), m_probe(probe) { }
    ~TestFileDeleter() override { FolderItemImpDestroy(m_probe); }
    void Run() override
    {
        m_probe->Delete();
        // Must stay the last statement: the destructor also destroys the probe, so no member may
        // be touched afterwards.
        if (m_probe->lastError == 0)
            delete this;
    }

private:
    FolderItemImp* m_probe;
};

// Accepts nil, so the copy can pass an output stream that was never created.
void close_and_destroy(StreamMechanism* mechanism)
{
    if (!mechanism)
        return;
    mechanism->Close();
    StreamMechanism::Destroy(mechanism);
}

// Reads the first byte and writes the same byte back, so the contents stay as they were.
bool probe_file(FolderItemImp* imp)
{
    double date = imp->GetModificationDate();
    StreamMechanism* df = imp->OpenDataFile(true, true);
    if (!df)
        return false;
    uint8_t byte = 0;
    uint32_t got = 0;
    bool read = df->Read(&byte, 1, &got) && got == 1;
    if (!read) {
        // Nothing could be read: with no stream error the file is simply empty and counts as
        // writeable. The error is fetched before the stream is destroyed.
        bool ok = df->lastError == 0;
        close_and_destroy(df);
        return ok;
    }
    // The read moved the position to 1; without going back, the byte would overwrite the second
    // one.
    df->SetPosition(0);
    if (!df->Write(&byte, 1)) {
        close_and_destroy(df);
        return false;
    }
    close_and_destroy(df);
    imp->SetModificationDate(date);
    return true;
}

bool probe_folder(FolderItemImp* imp)
{
    // An existing folder is tested itself, a missing item through its parent. Both branches give a
    // new object, so the single destroy at the end fits either.
    FolderItemImp* folder = imp->Exists() ? imp->Clone() : imp->GetParent();
    if (!folder)
        return false;
    String const base = String::FromCString("$$TestFile$$");
    FolderItemImp* probe = folder->GetChild(base, 0);
    // Looks for an unused name so that no existing item is overwritten: the bare name first, then
    // with 0, 1, 2 and so on appended.
    for (int counter = 0; probe && probe->Exists(); ++counter) {
        FolderItemImpDestroy(probe);
        probe = folder->GetChild(String::Concat(base, String::FromCString(std::to_string(counter).c_str())), 0);
    }
    double date = folder->GetModificationDate();
    bool created = false;
    if (probe) {
        StreamMechanism* df = probe->CreateDataFile(String::FromCString("????"));
        if (df) {
            // Creating the file is the whole answer; a failed deletion afterwards doesn't change
            // it.
            created = true;
            close_and_destroy(df);
            probe->Delete();
            if (probe->lastError != 0)
                new TestFileDeleter(probe);   // owns the probe from now on
            else
                FolderItemImpDestroy(probe);
        } else {
            FolderItemImpDestroy(probe);
        }
        folder->SetModificationDate(date);
    }
    FolderItemImpDestroy(folder);
    return created;
}

} // namespace

// The destructor isn't virtual, so this runs the base's alone; an implementation with members of
// its own has to override Destroy. Without the flag the memory is left to the caller.
void FolderItemImp::Destroy(uint32_t deleteFlags)
{
    this->~FolderItemImp();
    if (deleteFlags & kDestroyAndFree)
        ::operator delete(this);
}

FolderItemImp* FolderItemImp::Assign(FolderItemImp*) { return this; }

FolderItemImp* FolderItemImp::Clone()
{
    FolderItemImp* copy = new FolderItemImp;
    copy->Assign(this);
    return copy;
}

String FolderItemImp::GetURLPath()
{
    std::vector<String> names;   // from the receiver up
    FolderItemImp* item = this;
    while (item) {
        FolderItemImp* parent = item->GetParent();
        String name = item->GetName();
        if (!(name.Length() == 1 && name.Bytes()[0] == '/'))
            names.push_back(PercentEncode(name.ToUTF8()));
        // The parent was fetched first, so the item can go now; the receiver isn't owned here.
        if (item != this)
            FolderItemImpDestroy(item);
        item = parent;
    }
    std::reverse(names.begin(), names.end());
    String url = String::FromCString("file://");
    bool const folder = IsDirectory();
    for (size_t i = 0; i < names.size(); ++i) {
        url.AppendCString("/");
        url.Append(names[i]);
    }
    if (folder)
        url.AppendCString("/");
    url.SetEncoding(kEncodingUTF8);
    return url;
}

bool FolderItemImp::IsWriteable() { return FolderItemImpIsWriteable(this); }

bool FolderItemImpIsWriteable(FolderItemImp* imp)
{
    if (imp->Exists() && !imp->IsDirectory())
        return probe_file(imp);
    return probe_folder(imp);
}

bool FolderItemImp::CopyFileTo(FolderItemImp* destination) { return BaseCopyFileTo(destination); }

bool FolderItemImp::BaseCopyFileTo(FolderItemImp* destination)
{
    if (!destination)
        return false;
    // Going on with the same object would delete the very file being read.
    if (destination == this)
        return true;
    // Opened before the destination is touched, so an unreadable source leaves an existing target
    // in place.
    StreamMechanism* source = OpenDataFile(true, false);
    if (!source)
        return false;
    FolderItemImp* made = nullptr;
    FolderItemImp* target = destination;
    bool ok = true;
    if (destination->IsDirectory()) {
        String name = GetName();
        // A name that reaches out of the destination folder is refused.
        if (!FolderItemNameStaysInFolder(name)) {
            lastError = kFolderItemInvalidName;
            ok = false;
        } else {
            made = destination->GetChild(name, kResolveAliasesFlag);
            target = made;
            ok = target != nullptr;
        }
    }
    StreamMechanism* out = nullptr;
    if (ok) {
        // The result is ignored, since the target may not exist yet; CreateDataFile decides.
        target->Delete();
        out = target->CreateDataFile(String());
        ok = out != nullptr;
    }
    if (ok) {
        uint64_t remaining = source->GetLength();
        // For 10000 bytes the chunks are 4096, 4096 and 1808. An empty source skips the loop and
        // still leaves an empty target.
        uint32_t chunk = uint32_t(std::min<uint64_t>(remaining, 4096));
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk ? chunk : 1]);
        ok = buffer != nullptr;
        while (ok && remaining > 0) {
            uint32_t got = 0;
            if (!source->Read(buffer.get(), chunk, &got) || got == 0 || !out->Write(buffer.get(), got)) {
                ok = false;
                break;
            }
            remaining -= got;
            if (remaining < chunk)
                chunk = uint32_t(remaining);
        }
    }
    close_and_destroy(source);
    close_and_destroy(out);
    if (ok) {
        target->SetMacType(GetMacType());
        target->SetMacCreator(GetMacCreator());
    }
    // Only the child made here is destroyed; nil when the destination was used directly.
    FolderItemImpDestroy(made);
    return ok;
}

bool FolderItemImp::MoveFileTo(FolderItemImp* destination) { return BaseMoveFileTo(destination); }

bool FolderItemImp::BaseMoveFileTo(FolderItemImp* destination)
{
    // Goes through the virtual CopyFileTo, so an implementation's own copy is used; Delete runs
    // only after it returns true.
    if (!CopyFileTo(destination))
        return false;
    return Delete();
}

// Removes the folder itself as well, which the recursion relies on for subfolders.
bool FolderItemImp::DeleteContents()
{
    if (!IsDirectory())
        return false;
    int32_t const count = GetCount();
    std::vector<FolderItemImp*> items;
    items.reserve(size_t(std::max(count, 0)));
    // All items are collected before the first deletion, since deleting could shift the indexes.
    // No alias flag is passed, so links come back as links.
    for (int32_t i = 0; i < count; ++i)
        items.push_back(GetItem(i, 0));
    bool ok = true;
    for (FolderItemImp* item : items) {
        if (!item)
            continue;
        // A link is removed itself: descending into it would empty its target.
        bool done = item->IsDirectory() && !item->IsAlias() ? item->DeleteContents() : item->Delete();
        if (!done) {
            lastError = item->lastError;
            ok = false;
            break;
        }
    }
    // Delete stands first so that it runs even after an item failed; the result is then still
    // false.
    ok = Delete() && ok;
    for (FolderItemImp* item : items)
        FolderItemImpDestroy(item);
    return ok;
}

// True means refused; lastError is left alone when the name passes.
bool FolderItemRefuseZeroInName(FolderItemImp* imp, String const& name)
{
    String const utf8 = name.ToUTF8();
    if (std::memchr(utf8.Bytes(), 0, utf8.Length()) == nullptr)
        return false;
    imp->lastError = kFolderItemZeroInNameError;
    return true;
}

bool FolderItemNameStaysInFolder(String const& name)
{
    std::string bytes(reinterpret_cast<char const*>(name.Bytes()), name.Length());
    // UTF-16 is converted first because its plain letters contain a zero byte, which the last test
    // would refuse. "a..b" passes; "..", "a/b" and an empty name don't.
    if (name.Encoding() == kEncodingUTF16) {
        String utf8 = name.ToUTF8();
        bytes.assign(reinterpret_cast<char const*>(utf8.Bytes()), utf8.Length());
    }
    return !bytes.empty() && bytes != "." && bytes != ".." && bytes.find_first_of("\\/") == std::string::npos
           && bytes.find('\0') == std::string::npos;
}
