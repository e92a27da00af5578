// files/virtual_volume/folder_item_virtual.cpp
//
// The FolderItem operations of items inside a virtual volume. Walks up the
// parents stop at an item whose chain does not reach the root, so paths and
// other walks over a damaged catalog end.
#include "files/virtual_volume/folder_item_virtual.h"

#include "files/file_types/file_type_registry.h"
#include "files/virtual_volume/virtual_volume.h"
#include "files/virtual_volume/volume_file_stream.h"
#include "files/virtual_volume/volume_store.h"
#include "runtime/objects/objects.h"

#include <cmath>
#include <vector>

namespace {

// True, with the item's lastError set, when the volume refuses every write
// because damage was found in its container (its layout when it was
// opened, or its catalog since).
bool writes_refused(FolderItemImp* imp, VirtualVolumeCatalog* volume)
{
    // Without a catalog or a store the answer is false and lastError stays as it was, so false
    // does not promise that a write can go ahead: callers still test the volume pointer.
    if (!volume || !volume->Store() || volume->Store()->IsWritable())
        return false;
    imp->lastError = kVolumeDamagedError;
    return true;
}

// The result of a change that failed: the item names why, 1393 when the
// catalog met damage on the way, else the code of the write the store
// refused (the container's, or the volume's lack of room).
template <typename Result>
Result failed(FolderItemImp* imp, VirtualVolumeCatalog* volume, Result result)
{
    // Damage is asked about first, because the failed call may itself have marked the store. The
    // store's own code is taken only while it still accepts writes, and a code of 0 leaves
    // lastError alone.
    if (!writes_refused(imp, volume) && volume && volume->Store()) {
        if (int32_t const code = volume->Store()->TakeLastError())
            imp->lastError = code;
    }
    return result;
}

} // namespace

FolderItemImpVirtual::FolderItemImpVirtual(RuntimeObject* volume, VirtualVolumeRef const& root)
    : mVolume(volume), mName(root.name), mRef(root), mResolved(true)
{
    RuntimeLockObject(mVolume);
}

FolderItemImpVirtual::FolderItemImpVirtual(RuntimeObject* volume, VirtualVolumeRef const& folder, String const& name)
    : mVolume(volume), mName(name), mRef(folder), mResolved(false)
{
    // `folder` is the holder, not the item; nothing is looked up here, so an item can be made for
    // a name that does not exist yet.
    RuntimeLockObject(mVolume);
}

// This may drop the last reference and so close the volume; the catalog must not be used after it.
FolderItemImpVirtual::~FolderItemImpVirtual() { RuntimeUnlockObject(mVolume); }

void FolderItemImpVirtual::Destroy(uint32_t deleteFlags)
{
    // The destructor runs by hand, so without kDestroyAndFree the storage stays with the caller.
    this->~FolderItemImpVirtual();
    if (deleteFlags & kDestroyAndFree)
        ::operator delete(this);
}

FolderItemImp* FolderItemImpVirtual::Assign(FolderItemImp* other)
{
    // The cast below relies on the IsVirtual test; any other source leaves this item unchanged.
    if (!other || other == this || !other->IsVirtual())
        return this;
    auto* source = static_cast<FolderItemImpVirtual*>(other);
    if (source->mVolume != mVolume) {
        // References move with the pointer: one taken on the new volume, one given back on the
        // old. Items of the same volume need neither.
        RuntimeLockObject(source->mVolume);
        RuntimeUnlockObject(mVolume);
        mVolume = source->mVolume;
    }
    mRef = source->mRef;
    mName = source->mName;
    mResolved = source->mResolved;
    return this;
}

FolderItemImp* FolderItemImpVirtual::Clone()
{
    // Each constructor takes the copy's own reference to the volume.
    auto* copy = mResolved ? new FolderItemImpVirtual(mVolume, mRef) : new FolderItemImpVirtual(mVolume, mRef, mName);
    copy->mName = mName;
    return copy;
}

VirtualVolumeCatalog* FolderItemImpVirtual::catalog() const { return VirtualVolumeCatalogOf(mVolume); }

VirtualVolumeRef FolderItemImpVirtual::Resolve()
{
    VirtualVolumeCatalog* volume = catalog();
    if (!volume)
        return {};
    // The root is answered from memory, without reading a folder list.
    if (mResolved)
        return mRef;
    std::vector<VirtualVolumeRef> children;
    if (!volume->ListDirectory(mRef, children))
        return {};
    // The first match in list order is the answer. Since case is ignored, "README" finds "readme".
    for (VirtualVolumeRef& child : children)
        if (String::CompareText(child.name, mName) == 0)
            return child;
    return {};
}

// The item when it exists and is a file.
VirtualVolumeRef FolderItemImpVirtual::resolve_file()
{
    VirtualVolumeRef ref = Resolve();
    // A folder becomes the empty reference, so a caller's single test for type code 0 covers both
    // a missing item and a folder.
    return ref.typeCode == kFolderTypeCode ? VirtualVolumeRef() : ref;
}

// Type code 0 can stand for "no item" because the catalog refuses to create an item with it and
// leaves such records out of its listings.
bool FolderItemImpVirtual::Exists() { return Resolve().typeCode != 0; }

bool FolderItemImpVirtual::IsDirectory() { return Resolve().typeCode == kFolderTypeCode; }

bool FolderItemImpVirtual::SetName(String const& name)
{
    if (FolderItemRefuseZeroInName(this, name))
        return false;
    // Resolving comes before the writes_refused test because reading the folder list can itself
    // uncover damage and mark the store.
    VirtualVolumeRef ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    if (writes_refused(this, volume))
        return false;
    if (ref.typeCode == 0 || !volume || !volume->Rename(ref, name))
        return failed(this, volume, false);
    // Rename puts the stored form of the name in `ref`, possibly cut short. Keeping the caller's
    // longer text would make the next look-up by name miss the item.
    mName = ref.name;
    // Only the root's mRef names the item itself; for other items it names the holding folder and
    // must stay.
    if (mResolved)
        mRef = ref;
    return true;
}

String FolderItemImpVirtual::GetAbsolutePath()
{
    String path = GetName();
    FolderItemImp* parent = GetParent();
    // The path grows from the item upwards. With a root named "vol", "c.txt" becomes "docs/c.txt"
    // and then "vol/docs/c.txt".
    while (parent) {
        String prefix = parent->GetName();
        prefix.AppendCString("/");
        path = String::Concat(prefix, path);
        // The next parent is fetched while this one is still alive, and each one GetParent hands
        // out is destroyed here.
        FolderItemImp* next = parent->GetParent();
        FolderItemImpDestroy(parent);
        parent = next;
    }
    return path;
}

// The type is judged by the name alone, not by the stored type code.
String FolderItemImpVirtual::GetType() { return Exists() ? FileTypeNameForFile(mName) : String(); }

uint32_t FolderItemImpVirtual::GetMacType()
{
    VirtualVolumeRef const ref = Resolve();
    return ref.typeCode != 0 ? ref.typeCode : kUnknownCode;
}

bool FolderItemImpVirtual::SetMacType(uint32_t code)
{
    VirtualVolumeRef ref = resolve_file();
    VirtualVolumeCatalog* volume = catalog();
    if (writes_refused(this, volume))
        return false;
    // The call to failed runs only when the left side is false, and it passes that false on.
    return (ref.typeCode != 0 && volume && volume->SetTypeCode(ref, code)) || failed(this, volume, false);
}

double FolderItemImpVirtual::GetCreationDate()
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    return ref.typeCode != 0 && volume ? volume->GetInfo(ref).created : 0.0;
}

double FolderItemImpVirtual::GetModificationDate()
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    return ref.typeCode != 0 && volume ? volume->GetInfo(ref).modified : 0.0;
}

// Reads a file's info, lets `change` alter it and writes it back.
template <typename Change>
bool FolderItemImpVirtual::update_info(Change change)
{
    // Folders are kept out because SetInfo also writes the length, which for a folder describes
    // its list of entries.
    VirtualVolumeRef const ref = resolve_file();
    VirtualVolumeCatalog* volume = catalog();
    if (ref.typeCode == 0 || !volume || writes_refused(this, volume))
        return false;
    // SetInfo writes the length and both dates together, so the fields that `change` leaves alone
    // must hold their present values.
    VirtualVolumeItemInfo info = volume->GetInfo(ref);
    // GetInfo does not fill in the reference, and SetInfo refuses one with type code 0.
    info.ref = ref;
    change(info);
    return volume->SetInfo(info) || failed(this, volume, false);
}

bool FolderItemImpVirtual::set_date(double seconds, bool creation)
{
    return update_info([&](VirtualVolumeItemInfo& info) { (creation ? info.created : info.modified) = seconds; });
}

bool FolderItemImpVirtual::SetCreationDate(double seconds) { return set_date(seconds, true); }

bool FolderItemImpVirtual::SetModificationDate(double seconds) { return set_date(seconds, false); }

int32_t FolderItemImpVirtual::GetMacDirID()
{
    if (!Exists())
        return 0;
    // For an item by name this is the id of the folder that holds it, not its own.
    return mResolved ? kRootDirectoryIDnum : mRef.id;
}

uint64_t FolderItemImpVirtual::GetLength()
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    if (ref.typeCode == 0 || !volume)
        return 0;
    // For a folder this is the size of its list: after a third entry is added, 4 + 4 x 3 = 16. The
    // range test below also turns NaN into 0, and stops at 2^64 because converting a larger double
    // is undefined.
    double const length = volume->GetInfo(ref).length;
    // A length that no file can have reads as 0.
    return length >= 0 && length < 18446744073709551616.0 ? uint64_t(length) : 0;
}

bool FolderItemImpVirtual::SetLength(uint64_t length)
{
    // Only the length in the record changes; no data is added or cleared here.
    return update_info([&](VirtualVolumeItemInfo& info) { info.length = double(length); });
}

StreamMechanism* FolderItemImpVirtual::OpenDataFile(bool, bool readWrite)
{
    VirtualVolumeRef const ref = resolve_file();
    VirtualVolumeCatalog* volume = catalog();
    if (ref.typeCode == 0 || !volume)
        return nullptr;
    int32_t error = 0;
    VirtualVolumeFileMechanism* stream = volume->OpenDataFile(ref, readWrite, &error);
    // The catalog sets the code only when the file's sharing refuses the open. A null stream
    // without a code may mean damage, which writes_refused then reports.
    if (!stream && error)
        lastError = error;
    else if (!stream)
        writes_refused(this, volume);
    // The stream holds a plain pointer to the store, so it needs the volume object kept alive as
    // long as it is open.
    if (stream)
        stream->SetOwner(mVolume);
    return stream;
}

FolderItemImp* FolderItemImpVirtual::GetParent()
{
    VirtualVolumeCatalog* volume = catalog();
    if (mResolved || !volume || mRef.typeCode == 0)
        return nullptr;
    // A folder whose parents do not lead to the root is detached: it has
    // no parent, so no walk upwards goes round.
    if (!volume->ReachesRoot(mRef.id))
        return nullptr;
    if (mRef.id == kRootDirectoryIDnum) {
        auto* root = new FolderItemImpVirtual(mVolume, mRef);
        return root;
    }
    // The parent is itself an item by name: for an item in "docs" it is "docs" looked up in the
    // folder above.
    return new FolderItemImpVirtual(mVolume, volume->GetParentRef(mRef), mRef.name);
}

int32_t FolderItemImpVirtual::GetCount()
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    std::vector<VirtualVolumeRef> children;
    if (ref.typeCode != kFolderTypeCode || !volume || !volume->ListDirectory(ref, children))
        return 0;
    return int32_t(children.size());
}

FolderItemImp* FolderItemImpVirtual::GetItem(int32_t index, uint32_t)
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    std::vector<VirtualVolumeRef> children;
    // The list is read afresh by each call and `index` counts from 0. Deleting an entry moves the
    // last one into its place: a, b, c without a reads c, b, so indexes do not survive a delete.
    if (ref.typeCode != kFolderTypeCode || !volume || !volume->ListDirectory(ref, children) || index < 0
        || size_t(index) >= children.size())
        return nullptr;
    return new FolderItemImpVirtual(mVolume, ref, children[size_t(index)].name);
}

FolderItemImp* FolderItemImpVirtual::GetChild(String const& name, uint32_t)
{
    // A stored name ends at its first zero byte, so such a name could not be found again.
    if (FolderItemRefuseZeroInName(this, name))
        return nullptr;
    VirtualVolumeRef const ref = Resolve();
    if (ref.typeCode != kFolderTypeCode)
        return nullptr;
    // The child need not exist; CreateAsFolder and CreateDataFile start from such an item.
    return new FolderItemImpVirtual(mVolume, ref, name);
}

bool FolderItemImpVirtual::CreateAsFolder()
{
    VirtualVolumeCatalog* volume = catalog();
    // The root has no holding folder to be created in, hence the mResolved test.
    if (!volume || Exists() || mResolved || writes_refused(this, volume))
        return false;
    return volume->CreateFolder(mRef, mName).typeCode != 0 || failed(this, volume, false);
}

StreamMechanism* FolderItemImpVirtual::CreateDataFile(String const&)
{
    VirtualVolumeCatalog* volume = catalog();
    if (!volume || Exists() || mResolved || writes_refused(this, volume))
        return nullptr;
    VirtualVolumeRef const made = volume->CreateItem(mRef, mName, kUnknownCode);
    if (made.typeCode == 0)
        return failed<StreamMechanism*>(this, volume, nullptr);
    // `made` carries the new item's id, so opening it needs no second search by name.
    VirtualVolumeFileMechanism* stream = volume->OpenDataFile(made);
    if (stream)
        stream->SetOwner(mVolume);
    return stream;
}

bool FolderItemImpVirtual::Delete()
{
    VirtualVolumeRef const ref = Resolve();
    VirtualVolumeCatalog* volume = catalog();
    if (writes_refused(this, volume))
        return false;
    // The catalog refuses the root and a folder that still has children.
    return (ref.typeCode != 0 && volume && volume->Delete(ref)) || failed(this, volume, false);
}

// Inside one volume an item is moved (and renamed) in the catalog; to
// anywhere else it is copied and then deleted. Everything that could refuse
// the move is checked before a destination that exists is deleted, and the
// result says whether the item got there.
bool FolderItemImpVirtual::MoveFileTo(FolderItemImp* destination)
{
    VirtualVolumeCatalog* volume = catalog();
    if (!volume || !destination)
        return false;
    if (destination == this)
        return true;
    if (writes_refused(this, volume))
        return false;   // the item could not be taken out of its folder
    if (!destination->IsVirtual() || static_cast<FolderItemImpVirtual*>(destination)->mVolume != mVolume) {
        // A failed copy returns before the delete, so the source stays.
        if (!CopyFileTo(destination))
            return false;
        return Delete();
    }
    auto* target = static_cast<FolderItemImpVirtual*>(destination);
    VirtualVolumeRef ref = Resolve();
    if (ref.typeCode == 0)
        return false;
    // An existing folder as destination takes the item in under its present name: "a.txt" moved to
    // "docs" becomes "docs/a.txt".
    if (target->IsDirectory())
        return volume->Move(ref, target->Resolve()) || failed(this, volume, false);
    VirtualVolumeRef const existing = target->Resolve();
    // Without this test the delete below would remove the very item being moved.
    if (existing.typeCode != 0 && existing.id == ref.id)
        return true;   // the destination names this very item
    if (target->mResolved)
        return false;
    VirtualVolumeRef folder = target->mRef;
    // The target may have been made long ago, so its folder's type is read again, into a copy.
    volume->RefreshRef(folder);
    // IsInside also answers true when both ids are equal, so a folder cannot be moved into itself.
    if (folder.typeCode != kFolderTypeCode || volume->IsInside(folder.id, ref.id)
        || VirtualVolumeStoredName(target->mName).Length() == 0)
        return false;
    if (existing.typeCode != 0 && !volume->Delete(existing))
        return failed(this, volume, false);
    // Move succeeds at once when the folder is already the right one, so a plain rename takes this
    // path too.
    return (volume->Move(ref, folder) && volume->Rename(ref, target->mName)) || failed(this, volume, false);
}
