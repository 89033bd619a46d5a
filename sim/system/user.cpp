// The user-interface side: global memory, the clipboard with its formats, and message boxes with
// scripted answers. The simulated PC on Windows leaves this file out and uses the real ones.
#include "sim/system/system.h"

#include <cstring>

namespace sim {

// Returns a copy, so the caller holds no lock and no pointer into the block. A format stored with
// a null handle reads as empty, like one that is absent. The thread need not have the clipboard
// open, but the os:: calls used here can change its last error.
std::vector<BYTE> Clipboard::Data(UINT format) const
{
    auto it = formats.find(format);
    if (it == formats.end() || !it->second) return {};
    SIZE_T size = os::GlobalSize(it->second);
    const BYTE* bytes = static_cast<const BYTE*>(os::GlobalLock(it->second));
    if (!bytes) return {};
    std::vector<BYTE> data(bytes, bytes + size);
    os::GlobalUnlock(it->second);
    return data;
}

// Works without opening the clipboard and leaves setOrder alone, so that list keeps showing only
// what went through SetClipboardData. A count of 0 still makes a block of one byte, because
// GlobalAlloc never makes an empty one.
void Clipboard::Put(UINT format, const void* bytes, size_t count)
{
    HGLOBAL block = os::GlobalAlloc(GMEM_MOVEABLE, count);
    std::memcpy(os::GlobalLock(block), bytes, count);
    os::GlobalUnlock(block);
    auto it = formats.find(format);
    // The clipboard owns its blocks, so the old one must be closed before its handle is
    // overwritten.
    if (it != formats.end() && it->second) machine().Close(it->second, HandleKind::GlobalBlock);
    formats[format] = block;
}

// Closes the blocks before the map forgets their handles. setOrder is not touched; EmptyClipboard
// clears it separately.
void Clipboard::Clear()
{
    for (auto& f : formats)
        if (f.second) machine().Close(f.second, HandleKind::GlobalBlock);
    formats.clear();
}

int MessageBoxes::EnterAnswer(UINT style)
{
    // The rows are indexed by the style's type value, from MB_OK (0) to MB_CANCELTRYCONTINUE (6),
    // and each lists its buttons in display order. Both orders matter to the lookup below.
    static const std::vector<int> buttons[] = {{IDOK},
                                               {IDOK, IDCANCEL},
                                               {IDABORT, IDRETRY, IDIGNORE},
                                               {IDYES, IDNO, IDCANCEL},
                                               {IDYES, IDNO},
                                               {IDRETRY, IDCANCEL},
                                               {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
    UINT kind = style & MB_TYPEMASK;
    const auto& list = buttons[kind <= MB_CANCELTRYCONTINUE ? kind : 0];
    // The default button is kept in bits 8 to 11. MB_YESNO with MB_DEFBUTTON2 is 0x104: row 4,
    // index 1, IDNO. An index past the row's end, such as MB_DEFBUTTON4 on two buttons, falls back
    // to the first.
    size_t index = (style & MB_DEFMASK) >> 8;
    return list[index < list.size() ? index : 0];
}

namespace {

std::function<void()>& ModalLoop()
{
    static std::function<void()> loop;
    return loop;
}

// The box open: what is posted is delivered, then what the script has happen, then what that posted.
void RunModalLoop(MessageBoxes& boxes, size_t box)
{
    auto& loop = ModalLoop();
    if (loop) loop();
    auto it = boxes.whileOpen.find(box);
    if (it == boxes.whileOpen.end()) return;
    std::function<void()> action = std::move(it->second);
    boxes.whileOpen.erase(it);
    action();
    if (loop) loop();
}

// The clipboard, when the calling thread has it open; null with the error set otherwise.
Clipboard* OpenedClipboard()
{
    auto& clipboard = machine().Part<Clipboard>();
    // A clipboard opened by another thread counts as not open for this one.
    if (!clipboard.open || clipboard.openedBy != std::this_thread::get_id()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    return &clipboard;
}

}  // namespace

void SetModalLoop(std::function<void()> loop) { ModalLoop() = std::move(loop); }

}  // namespace sim

namespace os {

namespace {

struct GlobalBlock {
    // Must not be resized after GlobalAlloc: locked pointers, and the handle of a fixed block, are
    // the address of this storage.
    std::vector<unsigned char> bytes;
    UINT flags;
    unsigned locks = 0;
};

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (!sim::machine().Enter("GlobalAlloc")) return nullptr;
    if (flags & ~GMEM_VALID_FLAGS) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto block = std::make_shared<GlobalBlock>();
    // Zero bytes are rounded up to one so that the block has an address. Without GMEM_ZEROINIT the
    // 0xCD fill shows up when a caller reads what it never wrote.
    block->bytes.assign(bytes ? bytes : 1, (flags & GMEM_ZEROINIT) ? 0 : 0xCD);
    block->flags = flags;
    // A fixed block's handle is its address, as on the platform: callers use it without locking.
    if (!(flags & GMEM_MOVEABLE)) return sim::machine().OpenAs(block->bytes.data(), sim::HandleKind::GlobalBlock, block);
    return sim::machine().Open(sim::HandleKind::GlobalBlock, block);
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (!sim::machine().Enter("GlobalLock")) return nullptr;
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    if (!block) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Locks are counted, so each GlobalLock needs its own GlobalUnlock.
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    sim::machine().Enter("GlobalUnlock");
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    if (!block) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A moveable block that is not locked cannot be unlocked.
    if (!block->locks && (block->flags & GMEM_MOVEABLE)) {
        sim::SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (block->locks) --block->locks;
    sim::SetLastError(block->locks ? ERROR_SUCCESS : NO_ERROR);
    // FALSE after the last unlock is a success with last error 0; the failures above also return
    // FALSE but set an error.
    return block->locks != 0;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    return block ? block->bytes.size() : 0;
}

// Follows the platform's convention: null means freed, and the handle itself comes back on
// failure. The lock count is not consulted.
HGLOBAL GlobalFree(HGLOBAL memory)
{
    sim::machine().Enter("GlobalFree");
    if (!memory) return nullptr;
    if (!sim::machine().Close(memory, sim::HandleKind::GlobalBlock)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

BOOL OpenClipboard(HWND newOwner)
{
    if (!sim::machine().Enter("OpenClipboard")) return FALSE;
    auto& clipboard = sim::machine().Part<sim::Clipboard>();
    // The thread that has it open may open it again, which only replaces the owner. Opens are not
    // counted, so one CloseClipboard ends them all.
    if (clipboard.open && clipboard.openedBy != std::this_thread::get_id()) {
        sim::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.open = true;
    clipboard.openedBy = std::this_thread::get_id();
    clipboard.owner = newOwner;
    return TRUE;
}

BOOL EmptyClipboard()
{
    if (!sim::machine().Enter("EmptyClipboard")) return FALSE;
    sim::Clipboard* clipboard = sim::OpenedClipboard();
    if (!clipboard) return FALSE;
    clipboard->Clear();
    clipboard->setOrder.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
    if (!sim::machine().Enter("SetClipboardData")) return nullptr;
    sim::Clipboard* clipboard = sim::OpenedClipboard();
    if (!clipboard) return nullptr;
    bool found = false;
    // A null handle is accepted and stored: the format is then present without data, and
    // GetClipboardData returns null for it.
    if (memory && (sim::machine().KindOf(memory, &found) != sim::HandleKind::GlobalBlock || !found)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto it = clipboard->formats.find(format);
    // On success the clipboard takes over the block, so the caller must not free it. Setting the
    // same handle again must not close it, or the map would keep a dead handle.
    if (it != clipboard->formats.end() && it->second && it->second != memory)
        sim::machine().Close(it->second, sim::HandleKind::GlobalBlock);
    clipboard->formats[format] = memory;
    // Setting a format twice adds two entries here, although formats keeps one.
    clipboard->setOrder.push_back(format);
    return memory;
}

HANDLE GetClipboardData(UINT format)
{
    if (!sim::machine().Enter("GetClipboardData")) return nullptr;
    sim::Clipboard* clipboard = sim::OpenedClipboard();
    if (!clipboard) return nullptr;
    auto it = clipboard->formats.find(format);
    if (it == clipboard->formats.end()) {
        sim::SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    // The handle still belongs to the clipboard: the caller may lock and read it but must not free
    // it.
    return it->second;
}

BOOL CloseClipboard()
{
    if (!sim::machine().Enter("CloseClipboard")) return FALSE;
    sim::Clipboard* clipboard = sim::OpenedClipboard();
    if (!clipboard) return FALSE;
    // The formats outlive the closing, so another thread can open the clipboard and read them.
    clipboard->open = false;
    clipboard->owner = nullptr;
    return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    if (!sim::machine().Enter("MessageBoxA")) return 0;
    if ((type & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
        sim::SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    auto& boxes = sim::machine().Part<sim::MessageBoxes>();
    int result = sim::MessageBoxes::EnterAnswer(type);
    if (!boxes.answers.empty()) {
        result = boxes.answers.front();
        boxes.answers.pop_front();
    }
    size_t box = boxes.shown.size();
    boxes.shown.push_back(sim::ShownMessageBox{owner, text ? text : "", caption ? caption : "Error", type, result});
    sim::RunModalLoop(boxes, box);
    return result;
}

}  // namespace os
