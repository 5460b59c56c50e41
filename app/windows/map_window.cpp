/*
 * Shows map pages in one browser view that is kept and reused. ShowPage starts the load and blocks
 * in exec; Escape and the title bar's close button both end in done, which sends the view to the
 * blank page before the dialog hides.
 */
#include "app/windows/map_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QWebEngineView>

#include "app/digit_key_filter.h"
#include "app/map_links.h"
#include "app/windows/browser_environment.h"

namespace zkw {

TFW_Map::TFW_Map(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("地図"));
  setFixedSize(1008, 562);
  setFont(PixelFont(QString::fromUtf8(kMapFontFamily), 11));
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setModal(true);
  WebS_ = new QWebEngineView(this);
  WebS_->setObjectName(QStringLiteral("WebS"));
  WebS_->setGeometry(0, 0, 1010, 562);
  qApp->installEventFilter(this);
}

TFW_Map::~TFW_Map() {
  qApp->removeEventFilter(this);
}

void TFW_Map::ShowPage(const std::string& address) {
  Address_ = QString::fromStdString(address);
  // The address is already percent-encoded; fromEncoded keeps it from being encoded twice.
  WebS_->setUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)));
  exec();
}

void TFW_Map::showEvent(QShowEvent* event) {
  // Runs at each showing, so the dialog follows an owner that has been moved since.
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(event);
}

// Key preview: keys for any control of this window pass here first.
bool TFW_Map::eventFilter(QObject* watched, QEvent* event) {
  // The filter stays installed while the dialog is hidden, hence the visibility test.
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape) {
        FormKeyDown(kKeyCodeEscape);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFW_Map::FormKeyDown(int key) {
  if (IsCloseKey(key)) close();
}

// QDialog routes close, accept and reject through done, so the page is blanked whichever way the
// dialog ends.
void TFW_Map::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TFW_Map::FormClose() {
  WebS_->setUrl(QUrl(QString::fromUtf8(kBlankPage.data(), static_cast<int>(kBlankPage.size()))));
}

}  // namespace zkw
