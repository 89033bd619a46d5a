// os::DesktopShellExecuteA on Windows (os/system.h forwards to it; the simulated PC has its own): the request handed to the desktop's own shell window, the
// Explorer the user is logged on with, which carries it out as the user, without the caller's
// elevation. The road: the shell windows' list, its desktop window, the desktop's browser and its
// active view, the view's background object, and that folder view's Shell application object.
#include "os/system.h"

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <string>

namespace {

// COM's calls, from the DLLs loaded when the first request comes (os/dlls.h).
HRESULT CreateInstance(REFCLSID clsid, DWORD context, REFIID iid, void** object)
{
    auto proc = os::SystemProc<decltype(&::CoCreateInstance)>(os::Ole32Library, "CoCreateInstance");
    if (!proc) {
        *object = nullptr;
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    return proc(clsid, nullptr, context, iid, object);
}

BSTR AllocString(const wchar_t* text)
{
    auto proc = os::SystemProc<decltype(&::SysAllocString)>(os::OleAut32Library, "SysAllocString");
    return proc ? proc(text) : nullptr;
}

void FreeString(BSTR text)
{
    if (auto proc = os::SystemProc<decltype(&::SysFreeString)>(os::OleAut32Library, "SysFreeString")) proc(text);
}

void ClearVariant(VARIANT* v)
{
    if (auto proc = os::SystemProc<decltype(&::VariantClear)>(os::OleAut32Library, "VariantClear")) proc(v);
}

// A COM interface pointer released when it goes.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (p_) p_->Release();
    }
    T** Out() { return &p_; }
    void** OutVoid() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A VARIANT cleared when it goes: empty, a number, or a string put in by Optional.
class Variant {
public:
    // Empty (VT_EMPTY), as VariantInit leaves it.
    Variant() : v_() {}
    explicit Variant(long number) : Variant()
    {
        v_.vt = VT_I4;
        v_.lVal = number;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { ClearVariant(&v_); }
    VARIANT* get() { return &v_; }
    const VARIANT& value() const { return v_; }

private:
    VARIANT v_;
};

std::wstring Wide(LPCSTR text)
{
    if (!text || !*text) return std::wstring();
    int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

// An absent argument is an empty VARIANT, as the shell's own scripts leave it out.
void Optional(Variant& variant, LPCSTR text)
{
    std::wstring wide = Wide(text);
    if (wide.empty()) return;
    variant.get()->bstrVal = AllocString(wide.c_str());
    if (variant.get()->bstrVal) variant.get()->vt = VT_BSTR;
}

HRESULT DesktopShell(Com<IShellDispatch2>& shell)
{
    Com<IShellWindows> windows;
    HRESULT hr = CreateInstance(CLSID_ShellWindows, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.OutVoid());
    if (FAILED(hr)) return hr;
    Variant desktop(static_cast<long>(CSIDL_DESKTOP)), root;
    long window = 0;
    Com<IDispatch> desktopWindow;
    hr = windows->FindWindowSW(desktop.get(), root.get(), SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                               desktopWindow.Out());
    if (hr != S_OK || !desktopWindow) return FAILED(hr) ? hr : E_FAIL;
    Com<IServiceProvider> services;
    if (FAILED(hr = desktopWindow->QueryInterface(IID_IServiceProvider, services.OutVoid()))) return hr;
    Com<IShellBrowser> browser;
    if (FAILED(hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.OutVoid()))) return hr;
    Com<IShellView> view;
    if (FAILED(hr = browser->QueryActiveShellView(view.Out()))) return hr;
    if (!view) return E_FAIL;
    Com<IDispatch> background;
    if (FAILED(hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.OutVoid()))) return hr;
    Com<IShellFolderViewDual> folderView;
    if (FAILED(hr = background->QueryInterface(IID_IShellFolderViewDual, folderView.OutVoid()))) return hr;
    Com<IDispatch> application;
    if (FAILED(hr = folderView->get_Application(application.Out()))) return hr;
    if (!application) return E_FAIL;
    return application->QueryInterface(IID_IShellDispatch2, shell.OutVoid());
}

}  // namespace

namespace os::win32 {

HRESULT DesktopShellExecuteA(LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd)
{
    std::wstring target = Wide(file);
    if (target.empty()) return E_INVALIDARG;
    Com<IShellDispatch2> shell;
    HRESULT hr = DesktopShell(shell);
    if (FAILED(hr)) return hr;
    BSTR name = AllocString(target.c_str());
    if (!name) return E_OUTOFMEMORY;
    Variant arguments, folder, verb, show(static_cast<long>(showCmd));
    Optional(arguments, parameters);
    Optional(folder, directory);
    Optional(verb, operation);
    hr = shell->ShellExecute(name, arguments.value(), folder.value(), verb.value(), show.value());
    FreeString(name);
    return hr;
}

}  // namespace os::win32
