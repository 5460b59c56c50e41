// TFW_Map: the map window, a modal dialog over the main window that shows one wiki page.
// Escape closes it (the window sees keys before its browser); every close blanks the
// browser, so each showing loads its page anew. Created hidden with the main window as its
// owner (Qt parent). Window thread only.
#pragma once

#include <QDialog>
#include <QString>

class QWebEngineView;

namespace zkw {

class TFW_Map : public QDialog {
  Q_OBJECT

 public:
  explicit TFW_Map(QWidget* owner);
  ~TFW_Map() override;

  // Navigates to Address (kept exactly as encoded) and shows the window modally, centred on
  // its owner; returns when it has closed.
  void ShowPage(const std::string& address);

  QWebEngineView* WebS() const { return WebS_; }
  // The address of the last ShowPage.
  const QString& Address() const { return Address_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormKeyDown(int key);
  void FormClose();

  QWebEngineView* WebS_ = nullptr;
  QString Address_;
};

}  // namespace zkw
