#pragma once
// Helpers for the Windows window tests: message pumping, and a way to act on
// a modal dialog once it is open (the test itself is blocked in its modal
// loop meanwhile).
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kv::test {

// Handles messages until done() holds or the time is up; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

inline void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

// The visible dialog of this thread with this caption, if any.
inline HWND FindThreadDialog(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    HWND found;
  } search{caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t className[32] = {};
        wchar_t title[128] = {};
        GetClassNameW(window, className, 32);
        GetWindowTextW(window, title, 128);
        if (IsWindowVisible(window) && std::wstring(className) == L"#32770" && std::wstring(title) == s->caption) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs action inside the modal loop of the next dialog with this caption
// that opens within the time limit. Call it before opening the dialog.
inline void WhenDialogOpens(const wchar_t* caption, std::function<void(HWND)> action, int timeoutMs = 10000) {
  struct Pending {
    std::wstring caption;
    std::function<void(HWND)> action;
    std::chrono::steady_clock::time_point end;
  };
  static thread_local Pending pending;
  pending = Pending{caption, std::move(action), std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    const HWND dialog = FindThreadDialog(pending.caption.c_str());
    if (dialog == nullptr && std::chrono::steady_clock::now() < pending.end) return;
    KillTimer(nullptr, id);
    auto action = std::move(pending.action);
    pending.action = nullptr;
    if (dialog != nullptr && action) action(dialog);
  });
}

inline std::wstring DialogItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// What is wrong with a dialog's layout: each pair of its controls that
// overlap, each control that reaches out of the client area or has no size.
inline std::vector<std::wstring> LayoutFaults(HWND dialog) {
  struct Control {
    int id;
    RECT rect;
  };
  std::vector<Control> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    controls.push_back({GetDlgCtrlID(child), rect});
  }
  RECT client{};
  GetClientRect(dialog, &client);
  std::vector<std::wstring> faults;
  for (size_t i = 0; i < controls.size(); ++i) {
    const std::wstring id = std::to_wstring(controls[i].id);
    RECT inside{};
    IntersectRect(&inside, &controls[i].rect, &client);
    if (IsRectEmpty(&controls[i].rect)) {
      faults.push_back(id + L" has no size");
    } else if (!EqualRect(&inside, &controls[i].rect)) {
      faults.push_back(id + L" reaches out");
    }
    for (size_t j = i + 1; j < controls.size(); ++j) {
      RECT both{};
      if (IntersectRect(&both, &controls[i].rect, &controls[j].rect)) {
        faults.push_back(id + L" overlaps " + std::to_wstring(controls[j].id));
      }
    }
  }
  return faults;
}

// A click as the operator makes it: queued, so the caller's loop runs it.
inline void PostClick(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace kv::test
