// What the window tests share: material pages built from rows, a small HTTP server on
// 127.0.0.1 that serves them, a scratch working directory, and the platform set-up (the
// offscreen platform when there is no display; the browser's flags as the program sets them).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/windows/browser_environment.h"

namespace zkw::test {

struct PageRow {
  std::string QName, HR, Map, Area, Kisetsu, Jikan, Houhou;
};

// A material page in the official layout: the marker sentence, two more lines, the heading
// row, one table row per PageRow (an empty Area is written &nbsp;), then the end sign.
inline QByteArray MaterialPage(const std::vector<PageRow>& rows) {
  std::string page =
      "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>素材逆引き</title>"
      "<style>body{background:#f4ecd8;font-size:24px}</style>"
      "</head><body><div id=\"contents\"><h2>素材逆引き</h2>\n"
      "<p>「火竜の鱗」は特定の条件で入手できます。</p>\n<p>場所と方法</p>\n<p>HR</p>\n"
      "<table><tr><th>クエスト名</th><th>HR</th><th>マップ</th><th>エリア</th><th>季節</th>"
      "<th>時間</th><th>入手方法</th></tr>\n";
  for (const PageRow& r : rows) {
    page += "<tr><td>" + r.QName + "</td><td>" + r.HR + "</td><td>" + r.Map + "</td><td>" +
            (r.Area.empty() ? std::string("&nbsp;") : r.Area) + "</td><td>" + r.Kisetsu +
            "</td><td>" + r.Jikan + "</td><td>" + r.Houhou + "</td></tr>\n";
  }
  page += "</table>\n<p><a href=\"#top\">▲ページの先頭へ</a></p></div></body></html>\n";
  return QByteArray::fromStdString(page);
}

// Serves fixed bodies by path over HTTP/1.0, one request per connection.
class LocalHttpServer : public QTcpServer {
 public:
  LocalHttpServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(*socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    listen(QHostAddress::LocalHost, 0);
  }

  void Serve(const QByteArray& path, const QByteArray& body) { Bodies_[path] = body; }
  QString Url(const QByteArray& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) + QString::fromLatin1(path);
  }
  QString Site() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

 private:
  void Answer(QTcpSocket& socket) {
    QByteArray request = socket.property("request").toByteArray() + socket.readAll();
    socket.setProperty("request", request);
    if (request.indexOf("\r\n\r\n") < 0) return;
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    QByteArray path = line.size() > 1 ? line[1] : QByteArray("/");
    if (const qsizetype query = path.indexOf('?'); query >= 0 && !Bodies_.contains(path))
      path = path.left(query);
    const bool found = Bodies_.contains(path);
    const QByteArray body = found ? Bodies_[path] : QByteArray("<html><body>none</body></html>");
    socket.write(QByteArray(found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n") +
                 "Content-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket.disconnectFromHost();
  }

  QMap<QByteArray, QByteArray> Bodies_;
};

// Before the application object: offscreen without a display, the program's browser flags.
inline void PreparePlatform() {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  PrepareBrowserEnvironment();
}

}  // namespace zkw::test
