// TFZKW: the main window. It places the controls as the window definition has them, forwards
// its events to the lookup flow, implements the flow's LookupWindow over its controls, and
// shows the flow's messages and errors in modal error boxes (or hands them to the message
// hook, which the headless mode and tests set).
//
// Owns its controls and the map window (Qt children) and the flow; Data (List and QData) is
// the caller's and must outlive the window. Window thread only.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/list_data.h"
#include "app/lookup_flow.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWebEngineView;

namespace tarnix {
class TTARNIXDBGrid;
struct TGridCellDraw;
}  // namespace tarnix

namespace zkw {

class TFW_Map;
struct ProgramOptions;

inline constexpr const char* kMainCaption = "ドルガネス 素材逆引き  βバージョン";

class TFZKW : public QWidget, public LookupWindow {
  Q_OBJECT

 public:
  TFZKW(ListData& data, const ProgramOptions& options,
        std::filesystem::path hrFile = std::filesystem::path(kHRFileName));
  ~TFZKW() override;

  // The flow's messages and the errors its handlers raise go here instead of a message box
  // when set.
  std::function<void(const QString&)> MessageHook;
  std::function<void(const QString&)> ErrorHook;

  // Waits until the browser has finished loading the current page (true), or failed or
  // timed out (false).
  bool WaitForPage(int timeoutMs = 30000);

  // Runs the window's close handler once, also when the window never appeared.
  void CloseWindow();

  LookupFlow& Flow() { return *Flow_; }
  ListData& Data() { return Data_; }
  QLabel* Label1() const { return Label1_; }
  QLineEdit* EHR() const { return EHR_; }
  QPushButton* BRun() const { return BRun_; }
  QLabel* LCnt() const { return LCnt_; }
  QLabel* LVer() const { return LVer_; }
  QWebEngineView* WebBrowser() const { return WebBrowser_; }
  tarnix::TTARNIXDBGrid* DBG() const { return DBG_; }
  TFW_Map* MapWindow() const { return Map_; }

  // LookupWindow
  void SetRunEnabled(bool enabled) override;
  void SetBusyCursor(bool busy) override;
  void SetCountText(std::string_view text) override;
  void SetVersionText(std::string_view text) override;
  void SetHRText(std::string_view text) override;
  std::string HRText() override;
  void NavigateBrowser(std::string_view url) override;
  std::string PageMarkup() override;
  void FocusGrid() override;
  void ShowMapWindow(std::string_view url) override;

  // The grid's handlers, public so the headless mode drives the same code as the window.
  void BRunClick();
  void DBGTitleClick(int column);
  void DBGDblClick();
  void DBGDrawColumnCell(tarnix::TGridCellDraw& cell);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void FormKeyDown(int key);
  bool EHRKeyPress(char32_t& key);
  void ShowMessage(const QString& text);
  void ShowError(const QString& text);
  // Runs Handler and shows what it throws.
  void Guarded(const std::function<void()>& handler);

  ListData& Data_;
  std::unique_ptr<LookupFlow> Flow_;
  QLabel* Label1_ = nullptr;
  QLineEdit* EHR_ = nullptr;
  QPushButton* BRun_ = nullptr;
  QLabel* LCnt_ = nullptr;
  QLabel* LVer_ = nullptr;
  QWebEngineView* WebBrowser_ = nullptr;
  tarnix::TTARNIXDBGrid* DBG_ = nullptr;
  QPlainTextEdit* Memo_[3] = {};
  TFW_Map* Map_ = nullptr;
  bool Shown_ = false;
  bool Closed_ = false;
  bool PageLoaded_ = false;
  bool PageLoading_ = false;
};

}  // namespace zkw
