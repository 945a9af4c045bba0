#pragma once
// What the controller needs of the main window: the selection, the
// timers, the check box and the boxes. Both windows implement it;
// tests use a fake.
#include <string_view>

namespace kv {

enum class MessageIcon { None, Error, Warning, Information };

// Timers of the main window.
inline constexpr int kStatusTimer = 101;          // 100 ms, repeating
inline constexpr int kSpeedRepeatTimer = 201;     // 3,000 ms, one shot
inline constexpr int kDistanceRepeatTimer = 202;  // 3,000 ms, one shot
inline constexpr int kLastTimer = 203;            // 500 ms, one shot
inline constexpr int kCurrentRetryTimer = 204;    // 100 ms, while Current.csv is held
inline constexpr int kReconnectTimer = 205;       // 1,000 ms, while reconnecting

inline constexpr std::u16string_view kAppName = u"Kestrelview";

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Index of the selected race-selector item, -1 when none.
  virtual int SelectedRaceItem() const = 0;
  virtual bool IsRun2Checked() const = 0;
  virtual void AddRaceItem(std::u16string_view text) = 0;

  virtual void ShowLastIndicator(bool show) = 0;
  // Starting a running timer restarts its period.
  virtual void StartWindowTimer(int id, int milliseconds) = 0;
  virtual void StopWindowTimer(int id) = 0;
  virtual void SetPageCount(int count) = 0;
  virtual bool IsWatchChecked() const = 0;
  virtual void SetWatchCheck(bool checked) = 0;
  // Modal: returns when the operator has closed the box. Timers and
  // received data keep being handled meanwhile.
  virtual void ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon icon) = 0;
  // A box like ShowMessage that the logic may close as well: it returns when
  // the operator closes it or when CloseNotice is called meanwhile (from a
  // timer or received data handled in its loop). One at a time.
  virtual void ShowNotice(std::u16string_view text, std::u16string_view caption, MessageIcon icon) = 0;
  // Closes the open notice, if any, so that its ShowNotice returns.
  virtual void CloseNotice() = 0;
  // A question with Yes and No, modal in the same way; true for Yes.
  virtual bool AskYesNo(std::u16string_view text, std::u16string_view caption) = 0;
};

}  // namespace kv
