// files/folder_item/recycle_bin_item.cpp
//
// The recycle bin as an item: a fixed, read-only folder named "Recycle Bin"
// on the desktop (a path that does not exist on disk), whose count and
// entries come from the shell's recycle bin. Its entries are Windows items
// under that path, marked as inside the recycle bin (no children, no data
// to create). Each count and listing asks the shell afresh.
#include "files/folder_item/folder_item_win32.h"

#include "platform/system/shell.h"

namespace {

constexpr char kName[] = "Recycle Bin";

} // namespace

void RecycleBinFolderItemImp::Destroy(uint32_t deleteFlags)
{
    this->~RecycleBinFolderItemImp();
    if (deleteFlags & kDestroyAndFree)
        ::operator delete(this);
}

String RecycleBinFolderItemImp::GetName() { return String::FromCString(kName); }

String RecycleBinFolderItemImp::GetAbsolutePath()
{
    FolderItemImp* desktop = FindFolder(1009);
    if (!desktop)
        return String::FromCString("");
    String path = desktop->GetAbsolutePath().ToUTF8();
    FolderItemImpDestroy(desktop);
    path.Append(GetName());
    path.AppendCString("\\");
    return path;
}

int32_t RecycleBinFolderItemImp::GetCount()
{
    SHQUERYRBINFO info {};
    info.cbSize = sizeof info;
    if (SHQueryRecycleBinW(u"c:\\", &info) != S_OK)
        return 0;
    return int32_t(uint32_t(info.i64NumItems));
}

FolderItemImp* RecycleBinFolderItemImp::find_entry(int32_t index, String const* name)
{
    std::vector<PlatformRecycledItem> items = PlatformRecycleBinItems();
    for (size_t i = 0; i < items.size(); ++i) {
        String display = Utf8OfWide(items[i].displayName);
        bool const wanted = name ? String::CompareText(display, *name) == 0 : int32_t(i) == index;
        if (!wanted)
            continue;
        String path = GetAbsolutePath();
        path.Append(display);
        FolderItemImpWin32* entry = FolderItemImpWin32FromPath(path, false, false, nullptr);
        entry->mInRecycleBin = true;
        return entry;
    }
    return nullptr;
}

FolderItemImp* RecycleBinFolderItemImp::GetItem(int32_t index, uint32_t) { return find_entry(index, nullptr); }

FolderItemImp* RecycleBinFolderItemImp::GetChild(String const& name, uint32_t) { return find_entry(0, &name); }
