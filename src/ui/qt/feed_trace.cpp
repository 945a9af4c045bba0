#include "ui/qt/feed_trace.h"

#include "ui/qt/qt_text.h"

Q_LOGGING_CATEGORY(lcKestrelviewFeed, "kestrelview.feed", QtInfoMsg)

namespace kv::qt {

bool FeedTraceSink::Enabled() const { return lcKestrelviewFeed().isDebugEnabled(); }

void FeedTraceSink::Write(std::u16string_view text) {
  QString line = ToQString(text);
  // The logger ends every message with its own line break.
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  qCDebug(lcKestrelviewFeed).noquote() << line;
}

}  // namespace kv::qt
