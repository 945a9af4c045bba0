// The window's lines of text: one line each, a text too long for its
// control drawn cut with "..." rather than wrapped out of sight, and the
// journal-off mark that stays until the logic clears it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

constexpr const char16_t* kLongJournalMark =
    u"Journal off: can't write 'D:\\Kestrelview\\Journal\\2026-12-18 Four Hills Bischofshofen\\competition.log': "
    u"The request could not be performed because of an I/O device error.";

// How wide the control's own font draws text, against the control's width.
struct Measure {
  int text;
  int room;
};
Measure MeasureIn(HWND control, const std::wstring& text) {
  const HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT client{};
  GetClientRect(control, &client);
  return {static_cast<int>(extent.cx), static_cast<int>(client.right)};
}

// A line that wraps shows its first words only, the rest falls below the
// control's one line; with the end ellipsis the line shows what fits and
// "..." for the rest. The longest reconnect line is the case in point.
TEST_F(MainWindow, LinesTooLongForTheirControlsEndInAnEllipsis) {
  const std::u16string reconnect = u"Reconnecting (try 99) to 255.255.255.255:65535...";
  struct Case {
    int id;
    std::u16string text;
  };
  const Case cases[] = {
      {IDC_STATUS, reconnect},
      {IDC_TITLER_STATE, u"Lumacaptioner not found, nor any other window that takes the keys"},
      {IDC_CURRENT_PLAYER,
       u"BIP:131  Speed=102.5/101.9  Distance=143.5/139.0  Score=163.8/158.2  Wolfsberger-Kowalczyk Maximilian"},
      {IDC_JOURNAL_MARK, kLongJournalMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(Item(c.id), GWL_STYLE));
    EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP)) << "one line, never wrapped";
    EXPECT_EQ(style & SS_ELLIPSISMASK, static_cast<DWORD>(SS_ENDELLIPSIS));
    EXPECT_NE(style & SS_NOPREFIX, 0u) << "an & in a name is no mnemonic";
    // The case is one that needs the ellipsis, and the control keeps the
    // whole text for whoever reads it.
    EXPECT_GT(MeasureIn(Item(c.id), W(c.text)).text, MeasureIn(Item(c.id), W(c.text)).room);
    SetWindowTextW(Item(c.id), W(c.text).c_str());
    EXPECT_EQ(Text(c.id), W(c.text));
  }
  // What the operator must see of the reconnect line comes first.
  const Measure tries = MeasureIn(Item(IDC_STATUS), L"Reconnecting (try 99) to ...");
  EXPECT_LE(tries.text, tries.room);
}

TEST_F(MainWindow, JournalMarkShowsWhileItHasATextAndIsNotTheStatusLine) {
  const auto shown = [this] { return (GetWindowLongPtrW(Item(IDC_JOURNAL_MARK), GWL_STYLE) & WS_VISIBLE) != 0; };
  EXPECT_FALSE(shown()) << "hidden while the journal is on";
  window->SetJournalMark(kLongJournalMark);
  EXPECT_TRUE(shown());
  EXPECT_EQ(Text(IDC_JOURNAL_MARK), W(kLongJournalMark));
  // The status line goes on with its own business beside it.
  window->SetStatusText(u"Current.csv held by another program");
  window->SetStatusText(u"Reconnecting (try 3) to 192.168.100.120:25000...");
  EXPECT_TRUE(shown());
  EXPECT_EQ(Text(IDC_JOURNAL_MARK), W(kLongJournalMark));

  // In the warning colours, not the dialog's.
  const HWND mark = Item(IDC_JOURNAL_MARK);
  const HDC dc = GetDC(mark);
  const auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(Hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(mark)));
  const COLORREF text = GetTextColor(dc);
  ReleaseDC(mark, dc);
  EXPECT_NE(brush, nullptr);
  EXPECT_NE(brush, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_GT(GetRValue(text), 2 * GetGValue(text)) << "red text";

  window->SetJournalMark(u"");
  EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace kv::test
