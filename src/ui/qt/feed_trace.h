#pragma once
// The feed's diagnostic trace on the logging category "kestrelview.feed".
// Its debug output is off unless switched on, for example with
// QT_LOGGING_RULES="kestrelview.feed.debug=true".
#include <QLoggingCategory>

#include "platform/trace.h"

Q_DECLARE_LOGGING_CATEGORY(lcKestrelviewFeed)

namespace kv::qt {

class FeedTraceSink final : public TraceSink {
 public:
  bool Enabled() const override;
  void Write(std::u16string_view text) override;
};

}  // namespace kv::qt
