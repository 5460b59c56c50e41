/*
 * Builds the fixed-size main window and links it with the lookup flow in both directions. Signals,
 * grid callbacks and filtered keys go into the flow, and the flow changes the controls through the
 * LookupWindow overrides. Handlers that start work in the flow run under Guarded, so a standard
 * exception ends in the error box or hook instead of Qt's event loop. PageLoading_ and PageLoaded_
 * tie NavigateBrowser, the browser's load signals and WaitForPage together, so a wait is
 * meaningful only after a navigation.
 */
#include "app/windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <algorithm>
#include <exception>

#include "app/digit_key_filter.h"
#include "app/windows/browser_environment.h"
#include "app/windows/map_window.h"
#include "app/windows/page_capture.h"
#include "app/windows/program_options.h"
#include "components/grid/tarnix_dbgrid.h"
#include "engine/core/abort_error.h"

namespace zkw {
namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename T>
T* Place(QWidget* parent, const char* name, int x, int y, int w, int h) {
  T* control = new T(parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(x, y, w, h);
  return control;
}

// Labels size themselves to their text like the toolkit's auto-sized labels: the designed
// width is the caption's width in the designed font, and a stand-in font may need more.
// Never narrower than designed; a right-aligned label keeps its right edge.
void FitLabel(QLabel* label, const QRect& design) {
  const int text = label->fontMetrics().horizontalAdvance(label->text());
  const int width = std::max(design.width(), text);
  // QRect::right() is left + width - 1, hence the + 1. LCnt is designed at 884 with width 28, so
  // right() is 911; a text 40 wide moves the left edge to 912 - 40 = 872 and the right edge stays
  // put.
  const bool right = label->alignment() & Qt::AlignRight;
  label->setGeometry(right ? design.right() + 1 - width : design.left(), design.top(), width,
                     design.height());
}

// FitLabel starts from these fixed rectangles, not from the label's present geometry, so a label
// widened for a long text shrinks again for a short one.
const QRect kLabel1Design(264, 9, 55, 13);
const QRect kLCntDesign(884, 9, 28, 13);
const QRect kLVerDesign(940, 9, 55, 13);

}  // namespace

// The flow receives this window before any control exists, so neither its constructor nor the two
// setters below may call back into the LookupWindow methods.
TFZKW::TFZKW(ListData& data, const ProgramOptions& options, std::filesystem::path hrFile)
    : Data_(data), Flow_(std::make_unique<LookupFlow>(*this, data, data, std::move(hrFile))) {
  // The options must have been through ApplySettings by now, which fills in an empty Site or Wiki.
  Flow_->SetStartPage(StartPageUrl(options));
  Flow_->SetWikiSite(options.Wiki);

  setWindowTitle(QString::fromUtf8(kMainCaption));
  setFixedSize(1008, 562);
  const QFont font = PixelFont(QString::fromUtf8(kWindowFontFamily), 13);
  // Set before the labels are placed: they inherit this font, and FitLabel measures with it.
  setFont(font);
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);

  // Created first so it lies under the other controls; it is clipped by the window.
  WebBrowser_ = Place<QWebEngineView>(this, "WebBrowser", -352, -308, 601, 870);
  Label1_ = Place<QLabel>(this, "Label1", 264, 9, 55, 13);
  Label1_->setText(QStringLiteral("自分のHR"));
  FitLabel(Label1_, kLabel1Design);
  EHR_ = Place<QLineEdit>(this, "EHR", 326, 6, 31, 21);
  // The digit filter works on key presses. Text composed by an input method arrives as a different
  // event and would not pass through it.
  EHR_->setAttribute(Qt::WA_InputMethodEnabled, false);
  BRun_ = Place<QPushButton>(this, "BRun", 370, 5, 75, 22);
  BRun_->setText(QStringLiteral("実行"));
  LCnt_ = Place<QLabel>(this, "LCnt", 884, 9, 28, 13);
  LCnt_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  LVer_ = Place<QLabel>(this, "LVer", 940, 9, 55, 13);
  LVer_->setText(QStringLiteral("Ver 0.000"));
  DBG_ = Place<tarnix::TTARNIXDBGrid>(this, "DBG", 255, 32, 754, 530);
  DBG_->SetTitleFont(font);
  for (int i = 0; i < 3; ++i) {
    Memo_[i] = new QPlainTextEdit(this);
    Memo_[i]->setObjectName(QStringLiteral("Memo%1").arg(i + 1));
    Memo_[i]->hide();
  }
  for (QLabel* label : {Label1_, LCnt_, LVer_}) label->setFocusPolicy(Qt::NoFocus);
  setTabOrder(WebBrowser_, EHR_);
  setTabOrder(EHR_, BRun_);
  setTabOrder(BRun_, DBG_);

  connect(BRun_, &QPushButton::clicked, this, [this] { BRunClick(); });
  // These also follow loads the page starts by itself, such as a followed link, and not just those
  // from NavigateBrowser.
  connect(WebBrowser_, &QWebEngineView::loadStarted, this, [this] {
    PageLoading_ = true;
    PageLoaded_ = false;
  });
  connect(WebBrowser_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    PageLoading_ = false;
    PageLoaded_ = ok;
  });
  EHR_->installEventFilter(this);
  // An application-wide filter sees a key before the widget it is meant for, so Escape works even
  // while the browser has the focus.
  qApp->installEventFilter(this);

  DBG_->OnTitleClick = [this](int column) { DBGTitleClick(column); };
  DBG_->OnDblClick = [this] { DBGDblClick(); };
  DBG_->OnDrawColumnCell = [this](tarnix::TGridCellDraw& cell) { DBGDrawColumnCell(cell); };
  DBG_->SetDataRows(&Data_.GridRows());
  DBG_->Loaded();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres on the area left free by panels: for 1920 x 1080 at the origin the centre is (959,
    // 539), less (504, 281) gives (455, 258). Without a primary screen the position is left to the
    // toolkit.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // Its constructor installs a second application filter; Qt runs the latest one first, so the map
  // window sees keys before this window does.
  Map_ = new TFW_Map(this);
}

// The child controls are deleted by the QWidget base, after this body and after the members are
// gone. Detaching here keeps events from reaching eventFilter, and the grid from holding the rows,
// during that time.
TFZKW::~TFZKW() {
  qApp->removeEventFilter(this);
  DBG_->SetDataRows(nullptr);
}

bool TFZKW::WaitForPage(int timeoutMs) {
  // With no load running, the result of the last one is returned at once; before the first
  // navigation that is false.
  if (!PageLoading_) return PageLoaded_;
  QEventLoop loop;
  // The constructor's handler was connected earlier and so runs first: PageLoaded_ is already set
  // when the loop quits. After a timeout it is still false from the start of the load.
  connect(WebBrowser_, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  // User input is held back while waiting, so no click can start another run inside this one.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return PageLoaded_;
}

void TFZKW::CloseWindow() {
  if (isVisible())
    close();
  else
    FormClose();
}

void TFZKW::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever the window is shown anew, but the flow's Show may run just
  // once.
  if (Shown_) return;
  Shown_ = true;
  FormShow();
}

void TFZKW::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

// Key preview for the whole window, and the key filter of EHR.
bool TFZKW::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The application filter also sees events for objects that are not widgets; the cast gives
    // null for those. Comparing window() leaves the map window's keys alone, as a dialog is its
    // own window.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && key->key() == Qt::Key_Escape) {
      FormKeyDown(kKeyCodeEscape);
      return true;
    }
    // Keys without text, such as the arrows, skip the digit filter. Returning true below swallows
    // a refused key before the edit gets it.
    if (watched == EHR_ && !key->text().isEmpty()) {
      char32_t code =
          key->key() == Qt::Key_Backspace ? kKeyBackspace : key->text().toUcs4().front();
      if (!EHRKeyPress(code)) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFZKW::FormShow() {
  Guarded([this] { Flow_->Show(); });
}

void TFZKW::FormClose() {
  if (Closed_) return;
  // Set before the flow is called, so a second close arriving during the first does nothing.
  Closed_ = true;
  Guarded([this] { Flow_->Close(); });
}

void TFZKW::FormKeyDown(int key) {
  if (IsCloseKey(key)) close();
}

bool TFZKW::EHRKeyPress(char32_t& key) {
  // The filter refuses a key by overwriting it with kKeyDiscarded, which is why the key is passed
  // by reference.
  DigitKeyFilter(key);
  return key != kKeyDiscarded;
}

void TFZKW::BRunClick() {
  Guarded([this] { Flow_->Run(); });
}

void TFZKW::DBGTitleClick(int column) {
  Guarded([this, column] {
    // A returned message is an ordinary reply and goes to ShowMessage; just exceptions reach
    // ShowError. The headless run relies on this difference to tell a notice from a failure.
    if (const std::optional<std::string_view> message = Flow_->TitleClick(column))
      ShowMessage(FromUtf8(*message));
  });
}

void TFZKW::DBGDblClick() {
  Guarded([this] {
    const std::string map = Data_.CurrentText(kFieldMap);
    const std::string area = Data_.CurrentText(kFieldArea);
    if (const std::optional<std::string_view> message = Flow_->OpenMapPage(map, area))
      ShowMessage(FromUtf8(*message));
  });
}

void TFZKW::DBGDrawColumnCell(tarnix::TGridCellDraw& cell) {
  if (!cell.Field || cell.Field->FieldName != kFieldHR) return;
  if (Flow_->DrawsCellRed(cell.Field->FieldName, Data_.RowHR(cell.Row)))
    cell.TextColour = QColor(kHighlightColour.Red, kHighlightColour.Green, kHighlightColour.Blue);
}

void TFZKW::ShowMessage(const QString& text) {
  if (MessageHook) {
    MessageHook(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                  this);
  box.exec();
}

void TFZKW::ShowError(const QString& text) {
  if (ErrorHook) {
    ErrorHook(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                  this);
  box.exec();
}

void TFZKW::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const tarnix::EAbort&) {
    // The silent exception: whoever raised it has said all there is to say.
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void TFZKW::SetRunEnabled(bool enabled) {
  BRun_->setEnabled(enabled);
}

// Qt keeps override cursors on a stack, so each call with true needs exactly one with false.
void TFZKW::SetBusyCursor(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TFZKW::SetCountText(std::string_view text) {
  LCnt_->setText(FromUtf8(text));
  // Must follow setText, since the width is measured from the new text.
  FitLabel(LCnt_, kLCntDesign);
}

void TFZKW::SetVersionText(std::string_view text) {
  LVer_->setText(FromUtf8(text));
  FitLabel(LVer_, kLVerDesign);
}

void TFZKW::SetHRText(std::string_view text) {
  EHR_->setText(FromUtf8(text));
}

std::string TFZKW::HRText() {
  return EHR_->text().toStdString();
}

void TFZKW::NavigateBrowser(std::string_view url) {
  // loadStarted arrives only later, from the event loop. Without setting the flags here, a
  // WaitForPage straight after this call would return the previous page's result.
  PageLoading_ = true;
  PageLoaded_ = false;
  WebBrowser_->setUrl(
      QUrl::fromEncoded(QByteArray(url.data(), static_cast<qsizetype>(url.size()))));
}

std::string TFZKW::PageMarkup() {
  return CurrentPageMarkup(*WebBrowser_->page());
}

void TFZKW::FocusGrid() {
  DBG_->setFocus();
}

void TFZKW::ShowMapWindow(std::string_view url) {
  Map_->ShowPage(std::string(url));
}

}  // namespace zkw
