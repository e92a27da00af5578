// plugins/fixed_answers/ui_entry_points.h
//
// Window, menu, tray and printing entry points of a console program, which
// has none of these things: each answers at once with nothing, 0 or nil, or
// reads or writes the plain field it names. The menu-array and menu-clone
// references are consistency reports; a tray item that already carries an
// id is reported and never added.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// Any object laid out so is a tray item; no TrayItem class is registered.
struct TrayItemFields {
    RuntimeObject header;
    RuntimeObject* icon;
    StringRecord* helpTag;
    int32_t mID;   // the item's tray id; 0 for an item never added
};
static_assert(offsetof(TrayItemFields, mID) == 32);

extern "C" {
void* RuntimeMenuReference();
void RuntimeShowAsWindow(RuntimeObject* window);
void RuntimeShowWindow(RuntimeObject* window);
void RuntimeHideWindow(RuntimeObject* window);
void RuntimeCloseWindow(RuntimeObject* window);
void RuntimeShowModal(RuntimeObject* window);
void* RuntimeMenuArrayReference();
void* RuntimeCloneMenu(RuntimeObject* menu);
void RuntimeUpdateMenuEnabling(bool enabled);

int32_t graphicsCopiesGetter(RuntimeObject* graphics, int32_t parameter);
int32_t graphicsFirstPageGetter(RuntimeObject* graphics, int32_t parameter);
int32_t graphicsLastPageGetter(RuntimeObject* graphics, int32_t parameter);
int32_t pictureTransparentGetter(RuntimeObject* picture, int32_t parameter);
void pictureTransparentSetter(RuntimeObject* picture, int32_t parameter, int32_t value);

void AddTrayItem(uint32_t unused, TrayItemFields* item);
void RemoveTrayItem(uint32_t unused, TrayItemFields* item);
TrayItemFields* FindTrayItemByID(int32_t id);
void KillAllTrayItems();
void TrayItemInitializer(TrayItemFields* item);
void TrayItemFinalizer(TrayItemFields* item);
void TrayItemSetPicture(TrayItemFields* item, int32_t parameter, RuntimeObject* picture);
void TrayItemSetHelpTag(TrayItemFields* item, int32_t parameter, StringRecord* text);
int32_t FireTrayItemActionEvent(TrayItemFields* item, int32_t value);
}

size_t TrayItemCount();
