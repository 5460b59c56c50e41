/*
 * Turns the browser's asynchronous script answer into a plain return value by waiting in a nested
 * event loop, then hands the UTF-8 text to DocumentMarkup.
 */
#include "app/windows/page_capture.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/page_markup.h"

namespace zkw {
namespace {

const QString kSerialise =
    QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''");

}  // namespace

std::string CurrentPageMarkup(QWebEnginePage& page, int timeoutMs) {
  // Shared: a late answer after the timeout must find its target still alive.
  struct Answer {
    // Unset means no answer yet, which differs from an answer with empty text.
    std::optional<QString> Html;
    // Becomes null when the loop is destroyed, so a late answer skips quit.
    QPointer<QEventLoop> Loop;
  };
  auto answer = std::make_shared<Answer>();
  QEventLoop loop;
  answer->Loop = &loop;
  page.runJavaScript(kSerialise, [answer](const QVariant& result) {
    answer->Html = result.toString();
    if (answer->Loop) answer->Loop->quit();
  });
  // A quit before exec would be lost, so the loop is skipped if the answer is already there.
  if (!answer->Html) {
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!answer->Html) throw std::runtime_error("the browser gave no markup of the page");
  const QByteArray utf8 = answer->Html->toUtf8();
  return DocumentMarkup(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace zkw
