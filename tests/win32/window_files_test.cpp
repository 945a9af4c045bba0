// The buttons that open the common file dialogs, each with its filter, its
// extension, its flags and where it starts.
#include <winsock2.h>
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/win32/prompts.h"
#include "ui/win32/resource.h"
#include "window_rig.h"

namespace kv::test {
namespace {

// Clicks each file button with a cancelled dialog queued in files, then takes the recorded request
// and turns it into the setup for the common dialog, whose filter, extension, flags and starting
// place are compared. No real dialog is needed, and the cancelled answer keeps the buttons from
// loading or saving anything.
TEST_F(MainWindow, FileButtonsOpenTheCommonDialogsWithTheirFiltersAndFlags) {
  TempDir folder;
  window->Settings().PlayersCsvPath = dir.u16(L"players.csv");  // a file that need not exist
  window->Settings().ProjectPath = folder.u16(L"");              // a folder
  struct Case {
    int button;
    FileDialogMode mode;
    // A wstring, as the filter holds null characters between its parts; the s suffix on the
    // literals keeps them, where a plain pointer would end at the first.
    std::wstring filter;
    const wchar_t* extension;
    DWORD flags;
    bool startsInFolder;
  };
  using namespace std::string_literals;
  const DWORD base = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  const Case cases[] = {
      {IDC_IMPORT, FileDialogMode::Open, L"CSV files (*.csv)\0*.csv\0"s, L"csv", base | OFN_FILEMUSTEXIST, false},
      {IDC_SAVE_PROJECT, FileDialogMode::Save, L" Project file (*.KestrelProj)\0*.KestrelProj\0"s, L"KestrelProj",
       base | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, true},
      {IDC_LOAD_PROJECT, FileDialogMode::Open, L" Project file (*.KestrelProj)\0*.KestrelProj\0"s, L"KestrelProj",
       base | OFN_FILEMUSTEXIST, true},
      {IDC_RESULT_DIR, FileDialogMode::Save, L"Result files (*.csv)\0*.csv\0"s, L"csv",
       base | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    files.Preanswer(std::nullopt);
    SendMessageW(Item(c.button), BM_CLICK, 0, 0);
    ASSERT_FALSE(files.History().empty());
    const FileDialogRequest& request = files.History().back();
    EXPECT_EQ(request.Mode, c.mode);
    const win32::FileDialogSetup setup = win32::MakeFileDialogSetup(request);
    EXPECT_EQ(setup.filter, c.filter);
    EXPECT_EQ(setup.defaultExtension, c.extension);
    EXPECT_EQ(setup.flags, c.flags);
    // Exactly one of the two is filled: the folder for the project buttons, a file name for the
    // others.
    EXPECT_EQ(setup.initialDir.empty(), !c.startsInFolder);
    EXPECT_EQ(setup.initialFile.empty(), c.startsInFolder);
  }
  EXPECT_EQ(files.History().size(), 4u);
  EXPECT_TRUE(messages.History().empty()) << "a cancelled dialog does nothing";
}

}  // namespace
}  // namespace kv::test
