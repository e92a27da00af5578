// files/folder_item/temporary_items.cpp
//
// GetTemporaryFolderItem: a new empty file with a unique name in the
// private temporary folder, remembered until the runtime shuts down and
// deleted then, with everything in it when the application made it a
// folder meanwhile. The list keeps its own copy of each item, so the
// application may release its FolderItem at any time. The deletion never
// goes through a link: a link is removed itself and what it points to is
// left alone.
#include "files/folder_item/folder_item.h"

#include "files/folder_item/folder_item_win32.h"
#include "platform/files/temp_files.h"
#include "runtime/application/shutdown_list.h"
#include "runtime/error_reporter.h"

#include <vector>

namespace {

constexpr DWORD kTempPathBuffer = 1024;
constexpr size_t kMinimumGrowth = 16;

class TemporaryItemsList final : public ShutdownObject {
public:
    ~TemporaryItemsList() override;
    void Add(FolderItemImp* imp);

private:
    std::vector<FolderItemImp*> m_items;   // owned
};

TemporaryItemsList* g_temporary_items = nullptr;

void delete_recursive(FolderItemImp* imp);

void TemporaryItemsList::Add(FolderItemImp* imp)
{
    FolderItemImp* copy = imp->Clone();
    if (!copy)
        return;
    if (m_items.size() == m_items.capacity())
        m_items.reserve(m_items.size() + std::max(m_items.size(), kMinimumGrowth));
    m_items.push_back(copy);
}

TemporaryItemsList::~TemporaryItemsList()
{
    for (FolderItemImp* item : m_items) {
        delete_recursive(item);
        FolderItemImpDestroy(item);
    }
    if (g_temporary_items == this)
        g_temporary_items = nullptr;
}

// Deletes the entries of a folder one by one and then the folder. An entry
// that cannot be deleted is stepped over, so that the rest still go.
void delete_recursive(FolderItemImp* imp)
{
    if (imp->IsAlias() || !imp->IsDirectory()) {
        imp->Delete();
        return;
    }
    int32_t const count = imp->GetCount();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        FolderItemImp* entry = imp->GetItem(kept, 0);
        if (!entry)
            break;
        delete_recursive(entry);
        if (entry->Exists())
            ++kept;
        FolderItemImpDestroy(entry);
    }
    imp->Delete();
}

} // namespace

extern "C" RuntimeObject* getTemporaryFolderItem()
{
    std::u16string folder(kTempPathBuffer, u'\0');
    DWORD const length = GetTempPathW(kTempPathBuffer, folder.data());
    if (length == 0 || length >= kTempPathBuffer)
        return nullptr;
    folder.resize(length);
    if (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    std::u16string name(MAX_PATH, u'\0');
    if (GetTempFileNameW(folder.c_str(), u"tlt", 0, name.data()) == 0)
        return nullptr;
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    RuntimeObject* item = NewFolderItemForNativePath(Utf8OfWide(name));
    FolderItemImp* imp = FolderItemGetImp(item);
    if (!imp) {
        ReportFailedAssertion("win32Folderitem", __LINE__, "ret->mImp");
        return item;
    }
    if (!g_temporary_items)
        g_temporary_items = new TemporaryItemsList;   // the shutdown list owns it
    g_temporary_items->Add(imp);
    return item;
}
