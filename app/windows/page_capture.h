// The markup of the page a browser shows now: the document as the browser holds it (its
// DOM serialisation, scripts' changes included), passed through the program's markup layer
// so the window reads pages exactly as the command line does.
//
// The browser answers asynchronously; the call waits for it in a local event loop that
// takes no user input, so to its caller it is synchronous. Window thread only.
#pragma once

#include <QString>
#include <string>

class QWebEnginePage;

namespace zkw {

// The document element's inner markup (UTF-8), CR LF between blocks. Throws
// std::runtime_error when the browser does not answer within TimeoutMs.
std::string CurrentPageMarkup(QWebEnginePage& page, int timeoutMs = 15000);

}  // namespace zkw
