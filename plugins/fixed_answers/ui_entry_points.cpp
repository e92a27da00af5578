// plugins/fixed_answers/ui_entry_points.cpp
//
// Entry points of windows, menus, tray items and printing or picture
// objects, kept so that programs and plug-ins link: a console program has no
// windows, menus or tray, so each answers at once, or reads or writes the
// one plain field it names.
#include "plugins/fixed_answers/ui_entry_points.h"

#include "runtime/error_reporter.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"

#include <vector>

namespace {

constexpr char kMainModule[] = "RuntimeMain";
constexpr int32_t kLineMenuArray = 2410;
constexpr int32_t kLineCloneMenu = 2420;
constexpr char kTrayModule[] = "TrayItem";
constexpr int32_t kLineTrayId = 130;

// Nothing adds to the tray in a console program.
std::vector<TrayItemFields*>& tray_list()
{
    static std::vector<TrayItemFields*> s_items;
    return s_items;
}

int32_t field_after_header(RuntimeObject* object, int32_t index)
{
    return reinterpret_cast<int32_t const*>(object + 1)[index];
}

} // namespace

extern "C" {

void* RuntimeMenuReference() { return nullptr; }
void RuntimeShowAsWindow(RuntimeObject*) { }
void RuntimeShowWindow(RuntimeObject*) { }
void RuntimeHideWindow(RuntimeObject*) { }
void RuntimeCloseWindow(RuntimeObject*) { }
void RuntimeShowModal(RuntimeObject*) { }

void* RuntimeMenuArrayReference()
{
    ReportFailedAssertion(kMainModule, kLineMenuArray, "0");
    return nullptr;
}

void* RuntimeCloneMenu(RuntimeObject*)
{
    ReportFailedAssertion(kMainModule, kLineCloneMenu, "0");
    return nullptr;
}

void RuntimeUpdateMenuEnabling(bool) { }

int32_t graphicsCopiesGetter(RuntimeObject* graphics, int32_t) { return field_after_header(graphics, 2); }
int32_t graphicsFirstPageGetter(RuntimeObject* graphics, int32_t) { return field_after_header(graphics, 3); }
int32_t graphicsLastPageGetter(RuntimeObject* graphics, int32_t) { return field_after_header(graphics, 4); }
int32_t pictureTransparentGetter(RuntimeObject* picture, int32_t) { return field_after_header(picture, 1); }
void pictureTransparentSetter(RuntimeObject* picture, int32_t, int32_t value)
{
    reinterpret_cast<int32_t*>(picture + 1)[1] = value;
}

void AddTrayItem(uint32_t, TrayItemFields* item)
{
    if (!item)
        return;
    if (item->mID != 0) {
        ReportFailedAssertion(kTrayModule, kLineTrayId, "item->mID == 0",
                              "You are trying to add an icon with the same ID, which will wreak havoc "
                              "with the system!  Make a new TrayItem please.");
    }
    // No icon can be shown, so nothing is added.
}

void RemoveTrayItem(uint32_t, TrayItemFields*) { }

TrayItemFields* FindTrayItemByID(int32_t id)
{
    for (TrayItemFields* item : tray_list()) {
        if (item->mID == id)
            return item;
    }
    return nullptr;
}

void KillAllTrayItems()
{
    std::vector<TrayItemFields*>& items = tray_list();
    for (size_t i = items.size(); i-- > 0;)
        RemoveTrayItem(0, items[i]);
}

void TrayItemInitializer(TrayItemFields* item)
{
    item->icon = nullptr;
    item->helpTag = nullptr;
    item->mID = 0;
}

void TrayItemFinalizer(TrayItemFields* item)
{
    RuntimeUnlockString(item->helpTag);
    item->helpTag = nullptr;
    RuntimeUnlockObject(item->icon);
    item->icon = nullptr;
}

void TrayItemSetPicture(TrayItemFields* item, int32_t, RuntimeObject* picture)
{
    RuntimeLockObject(picture);
    RuntimeObject* old = item->icon;
    item->icon = picture;
    RuntimeUnlockObject(old);
}

void TrayItemSetHelpTag(TrayItemFields* item, int32_t, StringRecord* text)
{
    if (text && text->length == 0)
        text = nullptr;
    RuntimeLockString(text);
    StringRecord* old = item->helpTag;
    item->helpTag = text;
    RuntimeUnlockString(old);
}

// No Action event is described for tray items, so no handler is found.
int32_t FireTrayItemActionEvent(TrayItemFields*, int32_t) { return 0; }

} // extern "C"

size_t TrayItemCount() { return tray_list().size(); }
