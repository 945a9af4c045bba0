#pragma once
// Message boxes and common file dialogs of the window. Tests queue answers in
// advance; with nothing queued the real modal box or dialog runs.
#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/window_services.h"
#include "ui/core/main_view.h"

namespace kv::win32 {

struct MessageRequest {
  std::u16string text;     // as the logic wrote it, "\r\n" included
  std::u16string caption;  // empty: the application's name
  MessageIcon icon = MessageIcon::None;
  bool question = false;   // Yes and No with the question mark; icon unused
};

// MB_OK with the icon's flag, or MB_YESNO with the question mark.
UINT MessageBoxStyle(const MessageRequest& request);

class MessageBoxes {
 public:
  // Runs in place of the box and returns when the "operator" closed it.
  using Answer = std::function<void(const MessageRequest&)>;

  // Modal; the nested message loop keeps timers and received data flowing.
  void Show(HWND owner, const MessageRequest& request);
  // The same for a box that CloseNotice may close as well.
  void ShowNotice(HWND owner, const MessageRequest& request);
  // Closes the open notice, a real box or one stood in for by an answer.
  void CloseNotice();
  // Notices closed by CloseNotice while open.
  int NoticesClosedByCode() const { return noticesClosedByCode_; }
  // The same for a question: true for Yes.
  bool Ask(HWND owner, const MessageRequest& request);

  // Answers the next box, a question with No. An empty answer closes it at
  // once.
  void Preanswer(Answer answer = {});
  // Answers the next box, a question with Yes or No; whileOpen runs first.
  void PreanswerQuestion(bool yes, Answer whileOpen = {});
  // Every box and question in the order they came.
  const std::vector<MessageRequest>& History() const { return history_; }

 private:
  struct Queued {
    Answer whileOpen;
    bool yes = false;
  };
  // The queued answer for this box, if any; run and used up.
  std::optional<bool> TakeAnswer(const MessageRequest& request);

  // One queue for both kinds, so that answers keep the order of the boxes.
  std::deque<Queued> answers_;
  std::vector<MessageRequest> history_;
  bool noticeOpen_ = false;
  HWND notice_ = nullptr;  // the system's box of the open notice
  int noticesClosedByCode_ = 0;
};

// What GetOpenFileNameW/GetSaveFileNameW are given for a request.
struct FileDialogSetup {
  std::wstring filter;            // "Name\0*.x\0...\0\0"
  std::wstring defaultExtension;  // without its dot
  std::wstring initialDir;        // when the initial path is a folder
  std::wstring initialFile;       // otherwise the initial path itself
  DWORD flags = 0;
};

FileDialogSetup MakeFileDialogSetup(const FileDialogRequest& request);

class FileDialogs {
 public:
  // The chosen full path; none when the operator cancelled.
  std::optional<std::u16string> Run(HWND owner, const FileDialogRequest& request);

  // Answers the next dialog with a path, or with a cancel (nullopt).
  void Preanswer(std::optional<std::u16string> answer);
  const std::vector<FileDialogRequest>& History() const { return history_; }

 private:
  std::deque<std::optional<std::u16string>> answers_;
  std::vector<FileDialogRequest> history_;
};

}  // namespace kv::win32
